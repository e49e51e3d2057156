#pragma once

#include "companion/Feed.h"
#include "invites/InvitesModel.h"
#include "app/AppDelegate.h" // breach
#include "shell/TrayStatusItem.h" // breach
#include "ui/qt/HostingView.h" // breach
#include <QWidget> // breach
#include "wlr-layer-shell-client-protocol.h"

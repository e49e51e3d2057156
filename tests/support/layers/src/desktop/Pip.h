#pragma once

#include "app/AppDelegate.h" // breach
#include "companion/Feed.h"
#include "invites/InvitesModel.h"
#include "shell/TrayStatusItem.h" // breach
#include "ui/qt/HostingView.h" // breach
#include "wlr-layer-shell-client-protocol.h"
#include <QWidget> // breach

#include "link/HandoffModel.h"

#include "account/Account.h"
#include "ui/QRCode.h"
#include "invites/QRCode.h" // breach
#include "devices/DevicesModel.h" // breach
#  include "nowhere/Thing.h" // breach

#include "link/HandoffModel.h"

#include "account/Account.h"
#include "devices/DevicesModel.h" // breach
#include "invites/QRCode.h" // breach
#include "nowhere/Thing.h" // breach
#include "ui/QRCode.h"

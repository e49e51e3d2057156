#include "link/HandoffModel.h"

namespace nocturo {

HandoffModel::HandoffModel(Account& account)
    : account_(account)
{
}

} // namespace nocturo

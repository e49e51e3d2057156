#include "link/IPhoneSection.h"

#include "link/MacSharing.h"
#include "ui/Palette.h"
#include "ui/SectionHeader.h"

namespace nocturo {

ui::View IPhoneSection::body() const
{
    return SectionHeader { "iphone", "iPhone", "", open }.over(
        ui::Text(sharing.detail.get()).font(ui::Font::system(12)).foreground(Palette::muted).wrapping());
}

} // namespace nocturo

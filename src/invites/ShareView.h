#pragma once

#include <functional>
#include <optional>
#include <string>

#include "async/Published.h"
#include "invites/ShareExport.h"
#include "invites/ShareMoment.h"
#include "ui/View.h"

namespace nocturo::platform {
class Workspace;
}

namespace nocturo {

// The share window's content: the card's preview, the share targets and the hint. It exports the card
// once when it comes on screen; every target stays disabled until that export exists.
class ShareView : public async::Observable {
public:
    enum class Network { instagram, linkedin, facebook, x };
    static constexpr Network networks[]
        = { Network::instagram, Network::linkedin, Network::facebook, Network::x };

    struct Services {
        ShareExport exporter;
        platform::Workspace* workspace = nullptr;
        // Shows a file selected in the file manager.
        std::function<void(const std::string& file)> reveal;
    };

    static constexpr const char* notSaved = "Couldn't save the image to Pictures.";
    static constexpr const char* saved = "Saved to Pictures › Nocturo.";
    // When the desktop keeps its clipboard from the application: no page to paste into opens.
    static constexpr const char* notCopied = "Couldn't copy the card.";

    ShareView(ShareMoment moment, Services services);

    const ShareMoment moment;
    async::Published<std::optional<ShareExport::Exported>> exported { *this };
    async::Published<std::optional<std::string>> hint { *this };

    ui::View body();

    // Writes the card's PNG (once).
    void exportCard();
    void share(Network network);
    void saveOnly();
    void say(std::string text);
    // Opens a web page in the default browser; a text that is no URL is not opened.
    void open(const std::string& url);

    static std::string title(Network network);
    static std::string symbol(Network network);
    // The page a network's row opens; X gets the post text and the link (or the service's root).
    static std::string page(Network network, const std::optional<base::Url>& link);
    ui::View row(const std::string& title, const std::string& symbol, ui::Action action) const;

private:
    void reveal(const std::string& file);

    Services services_;
};

} // namespace nocturo

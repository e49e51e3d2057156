#pragma once

#include "ui/View.h"

namespace nocturo {

class MacSharing;

// The panel under "Pair without the internet (same Wi-Fi)": the link's status, starting sharing with
// the pairing code shown, showing, copying and hiding the code, and stopping by revoking the key.
// Its host observes `sharing`; `copied` is view state (the shown code went to the clipboard).
struct WiFiPairing {
    MacSharing& sharing;
    ui::Binding<bool> copied;

    static constexpr const char* note = "Same Wi-Fi, encrypted summaries only. Anyone with the code can read "
                                        "summaries until you revoke it.";

    ui::View body() const;
    operator ui::View() const { return body(); }

    void start() const;
    void show() const;
    void copy() const;
    void hide() const;
    void stop() const;
};

} // namespace nocturo

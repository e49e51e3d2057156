#pragma once

#include <memory>
#include <vector>

#include "ui/Panels.h"

namespace nocturo::test {

// Panels that keep every card they were asked to show, open or closed, for the test to inspect.
class FakePanels final : public ui::Panels {
public:
    struct Card final : ui::Panel {
        ui::View content;
        double width = 0;
        double height = 0;
        bool open = true;

        void close() override { open = false; }
        bool isOpen() const override { return open; }
    };

    std::shared_ptr<ui::Panel> showNearMenuBar(ui::View content, double width, double height) override
    {
        auto card = std::make_shared<Card>();
        card->content = std::move(content);
        card->width = width;
        card->height = height;
        cards.push_back(card);
        return card;
    }

    std::vector<std::shared_ptr<Card>> cards;
};

} // namespace nocturo::test

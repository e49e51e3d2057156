#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ui/View.h"

namespace nocturo::ui {

// A view kept with the inputs it was built from, built again only when they change. A redraw that finds
// them unchanged hands the renderer the very same description, which it leaves alone with everything
// inside it, without comparing anything (see Reconciler). So the key must hold every value the view
// shows or reads while it is drawn: those behind its texts and states, and what its bindings return.
// Actions may read anything at the moment they run.
template <typename Key> class Memo {
public:
    template <typename Build> View operator()(const Key& key, Build&& build)
    {
        if (!key_ || !(*key_ == key)) {
            view_ = std::forward<Build>(build)();
            key_ = key;
        }
        return view_;
    }

private:
    std::optional<Key> key_;
    View view_;
};

// The rows of a list, each kept by its id with the inputs it was built from (as a Memo keeps a view). Rows
// no longer listed are let go.
template <typename Key> class MemoRows {
public:
    // For each item, `id(item)` names its row, `key(item)` gives its inputs and `build(item, inputs)` makes
    // it when they changed or it is new.
    template <typename Items, typename Id, typename KeyOf, typename Build>
    std::vector<View> operator()(const Items& items, Id id, KeyOf key, Build build)
    {
        ++pass_;
        std::vector<View> out;
        out.reserve(items.size());
        for (const auto& item : items) {
            const Key inputs = key(item);
            Row& row = rows_[id(item)];
            out.push_back(row.memo(inputs, [&] { return build(item, inputs); }));
            row.pass = pass_;
        }
        std::erase_if(rows_, [this](const auto& entry) { return entry.second.pass != pass_; });
        return out;
    }

private:
    struct Row {
        Memo<Key> memo;
        std::uint64_t pass = 0;
    };
    std::unordered_map<std::string, Row> rows_;
    std::uint64_t pass_ = 0;
};

} // namespace nocturo::ui

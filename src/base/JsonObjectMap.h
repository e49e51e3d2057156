#pragma once

// The object type of base::Json: members kept in the order they were written (the user's files come back
// in their own order), found by hash once an object grows past a few members, so that reading or merging
// a settings file with thousands of keys in one object stays linear.

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace nocturo::base {

// Members are pairs of a key and a value (keys not const, so that growing the list moves them instead of
// copying); only the map changes them.
template <class Key, class T, class IgnoredLess = std::less<Key>,
    class Allocator = std::allocator<std::pair<const Key, T>>>
class JsonObjectMap
    : private std::vector<std::pair<Key, T>,
          typename std::allocator_traits<Allocator>::template rebind_alloc<std::pair<Key, T>>> {
    static_assert(std::is_same_v<Key, std::string>, "JSON object keys are strings");

public:
    using key_type = Key;
    using mapped_type = T;
    using Container = std::vector<std::pair<Key, T>,
        typename std::allocator_traits<Allocator>::template rebind_alloc<std::pair<Key, T>>>;
    using iterator = typename Container::iterator;
    using const_iterator = typename Container::const_iterator;
    using size_type = typename Container::size_type;
    using value_type = typename Container::value_type;
    using allocator_type = typename Container::allocator_type;
    using key_compare = std::equal_to<>;

    using Container::begin;
    using Container::capacity; // nlohmann tells a vector-backed object map by this member
    using Container::cbegin;
    using Container::cend;
    using Container::empty;
    using Container::end;
    using Container::max_size;
    using Container::size;

    JsonObjectMap() = default;
    explicit JsonObjectMap(const allocator_type& alloc)
        : Container(alloc)
    {
    }
    template <class It>
    JsonObjectMap(It first, It last, const allocator_type& alloc = allocator_type())
        : Container(alloc)
    {
        insert(first, last);
    }
    JsonObjectMap(std::initializer_list<value_type> init, const allocator_type& alloc = allocator_type())
        : JsonObjectMap(init.begin(), init.end(), alloc)
    {
    }

    template <class K, class V> std::pair<iterator, bool> emplace(K&& key, V&& value)
    {
        if (auto found = find(key); found != end()) {
            return { found, false };
        }
        Container::emplace_back(std::forward<K>(key), std::forward<V>(value));
        indexLast();
        return { std::prev(end()), true };
    }

    template <class K> T& operator[](K&& key) { return emplace(std::forward<K>(key), T {}).first->second; }
    template <class K> const T& operator[](K&& key) const { return at(key); }

    template <class K> T& at(const K& key)
    {
        auto found = find(key);
        if (found == end()) {
            throw std::out_of_range("key not found");
        }
        return found->second;
    }
    template <class K> const T& at(const K& key) const
    {
        auto found = find(key);
        if (found == end()) {
            throw std::out_of_range("key not found");
        }
        return found->second;
    }

    template <class K> iterator find(const K& key) { return begin() + position(key); }
    template <class K> const_iterator find(const K& key) const { return begin() + position(key); }
    template <class K> size_type count(const K& key) const { return position(key) == size() ? 0 : 1; }

    template <class K, std::enable_if_t<!std::is_convertible_v<K, const_iterator>, int> = 0>
    size_type erase(const K& key)
    {
        const size_type at = position(key);
        if (at == size()) {
            return 0;
        }
        erase(begin() + static_cast<std::ptrdiff_t>(at));
        return 1;
    }
    iterator erase(iterator pos) { return erase(pos, std::next(pos)); }
    iterator erase(iterator first, iterator last)
    {
        const auto offset = std::distance(begin(), first);
        Container::erase(first, last);
        reindex();
        return begin() + offset;
    }

    void clear() noexcept
    {
        Container::clear();
        slots_.clear();
    }

    std::pair<iterator, bool> insert(value_type&& value)
    {
        return emplace(value.first, std::move(value.second));
    }
    std::pair<iterator, bool> insert(const value_type& value)
    {
        if (auto found = find(value.first); found != end()) {
            return { found, false };
        }
        Container::push_back(value);
        indexLast();
        return { std::prev(end()), true };
    }
    template <class It,
        std::enable_if_t<std::is_convertible_v<typename std::iterator_traits<It>::iterator_category,
                             std::input_iterator_tag>,
            int> = 0>
    void insert(It first, It last)
    {
        for (; first != last; ++first) {
            insert(*first);
        }
    }

    // In order, as nlohmann's ordered objects compare.
    friend bool operator==(const JsonObjectMap& a, const JsonObjectMap& b)
    {
        return static_cast<const Container&>(a) == static_cast<const Container&>(b);
    }
    friend bool operator<(const JsonObjectMap& a, const JsonObjectMap& b)
    {
        return static_cast<const Container&>(a) < static_cast<const Container&>(b);
    }

private:
    // Up to this many members a scan is as quick as a hash and costs no memory.
    static constexpr size_type scanLimit = 8;
    static constexpr std::uint32_t emptySlot = 0;

    static std::size_t hashOf(std::string_view key) { return std::hash<std::string_view> {}(key); }

    // The index of `key`, or size() when it is absent.
    template <class K> size_type position(const K& key) const
    {
        const std::string_view wanted(key);
        if (slots_.empty()) {
            size_type at = 0;
            for (const value_type& member : static_cast<const Container&>(*this)) {
                if (member.first == wanted) {
                    return at;
                }
                ++at;
            }
            return at;
        }
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t slot = hashOf(wanted) & mask;; slot = (slot + 1) & mask) {
            const std::uint32_t entry = slots_[slot];
            if (entry == emptySlot) {
                return size();
            }
            if (Container::operator[](entry - 1).first == wanted) {
                return entry - 1;
            }
        }
    }

    void place(size_type at)
    {
        const std::size_t mask = slots_.size() - 1;
        std::size_t slot = hashOf(Container::operator[](at).first) & mask;
        while (slots_[slot] != emptySlot) {
            slot = (slot + 1) & mask;
        }
        slots_[slot] = static_cast<std::uint32_t>(at + 1);
    }

    void reindex()
    {
        slots_.clear();
        if (size() <= scanLimit) {
            return;
        }
        std::size_t wanted = 16;
        while (wanted < size() * 2) {
            wanted *= 2;
        }
        slots_.assign(wanted, emptySlot);
        for (size_type at = 0; at < size(); ++at) {
            place(at);
        }
    }

    // After a member was appended: keep the table at most half full.
    void indexLast()
    {
        if (size() <= scanLimit) {
            return;
        }
        if (slots_.size() < size() * 2) {
            reindex();
        } else {
            place(size() - 1);
        }
    }

    std::vector<std::uint32_t> slots_; // index + 1 of a member, 0 when free; empty while the map is small
};

} // namespace nocturo::base

// The member names of the objects that an event-driven (SAX) JSON reading is inside, to find a
// member that an object gives twice. The JSON reader keeps only the last of such members, so a
// text that repeats one would mean one thing to us and another to a reader that keeps the first:
// the readers of outside text refuse it instead.
#pragma once

#include <cstddef>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

class JsonMemberNames {
  public:
    // An object (`is_object`) or an array starts.
    void enter(bool is_object) {
        std::string name;
        if (!open_.empty() && open_.back().is_object) name = open_.back().last;
        open_.push_back({is_object, std::move(name), {}, {}});
    }
    void leave() {
        if (!open_.empty()) open_.pop_back();
    }

    // Notes a member name of the innermost object; true when that object gave it already.
    [[nodiscard]] bool note(const std::string& member) {
        Container& object = open_.back();
        object.last = member;
        return !object.members.insert(member).second;
    }

    // How many objects and arrays the reading is inside: 1 in the outermost.
    std::size_t depth() const { return open_.size(); }
    bool outermost_is_object() const { return !open_.empty() && open_.front().is_object; }
    // The member under which the innermost object or array stands in the object around it;
    // empty for the outermost and for an element of an array.
    std::string_view container_name() const {
        return open_.empty() ? std::string_view() : std::string_view(open_.back().name);
    }

  private:
    struct Container {
        bool is_object = false;
        std::string name;
        std::set<std::string, std::less<>> members;
        std::string last;
    };
    std::vector<Container> open_;
};

}  // namespace velmora

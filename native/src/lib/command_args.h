// How a command's parameters reach it: shared state by type and arguments by key from the
// invocation's JSON object, read in the command's declared order, with the typing rules of the
// command surface (integers are JSON integers within signed 64 bits, optional means absent or
// null). The first parameter that cannot be read rejects the call before the body runs; a
// body's value is serialised to JSON and its error text becomes the rejection unchanged.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "shell/app.hpp"
#include "shell/command.hpp"

namespace velmora {

// What a command answers: a JSON value (records keep their declared member order) or an
// error text.
using CommandResult = std::expected<nlohmann::ordered_json, std::string>;

// One call of a command as the dispatcher hands it over.
struct CommandCall {
    shell::App& app;
    std::string_view command;
    const nlohmann::json& args;
    const shell::Reply& reply;
    std::uint64_t arrival = 0;  // see shell::Invocation::arrival
};

// The parameter kinds. Each names the argument key (or, for shared state, the parameter name
// used in the rejection message).
namespace param {
struct Text {
    std::string_view key;
};
struct OptionalText {
    std::string_view key;
};
struct Integer {
    std::string_view key;
};
struct Boolean {
    std::string_view key;
};
struct OptionalNumber {
    std::string_view key;
};
// Any JSON value; null stands for absent.
struct OptionalJson {
    std::string_view key;
};
// Any JSON value but absent or null, for records the body reads itself.
struct Json {
    std::string_view key;
};
// Shared state registered by type.
template <class T>
struct State {
    std::string_view name;
};
// The application handle itself.
struct App {};
// The call's place in the order the page sent its calls (shell::Invocation::arrival).
struct Arrival {};
}  // namespace param

[[nodiscard]] std::expected<std::string, std::string> read_param(const CommandCall& call,
                                                                 param::Text p);
[[nodiscard]] std::expected<std::optional<std::string>, std::string> read_param(
    const CommandCall& call, param::OptionalText p);
[[nodiscard]] std::expected<std::int64_t, std::string> read_param(const CommandCall& call,
                                                                  param::Integer p);
[[nodiscard]] std::expected<bool, std::string> read_param(const CommandCall& call,
                                                          param::Boolean p);
[[nodiscard]] std::expected<std::optional<double>, std::string> read_param(const CommandCall& call,
                                                                           param::OptionalNumber p);
[[nodiscard]] std::expected<nlohmann::json, std::string> read_param(const CommandCall& call,
                                                                    param::OptionalJson p);
[[nodiscard]] std::expected<nlohmann::json, std::string> read_param(const CommandCall& call,
                                                                    param::Json p);
[[nodiscard]] std::expected<std::reference_wrapper<shell::App>, std::string> read_param(
    const CommandCall& call, param::App p);
[[nodiscard]] std::expected<std::uint64_t, std::string> read_param(const CommandCall& call,
                                                                   param::Arrival p);

// The rejection of an argument that is present but cannot be read as what the command takes
// (a record the body reads itself): "invalid args `KEY` for command `NAME`: REASON".
std::string invalid_args_message(const CommandCall& call, std::string_view key,
                                 std::string_view reason);

// The rejection of a call whose shared state of this name is not registered.
std::string missing_state_message(std::string_view command, std::string_view name);

template <class T>
[[nodiscard]] std::expected<std::reference_wrapper<T>, std::string> read_param(
    const CommandCall& call, param::State<T> p) {
    // The registry keeps the value alive for the whole process, so a reference is enough.
    if (auto value = call.app.state<T>()) return std::ref(*value);
    return std::unexpected(missing_state_message(call.command, p.name));
}

// Serialisation of what a body gives.
nlohmann::ordered_json to_reply_value(std::optional<std::string> value);
template <class T>
nlohmann::ordered_json to_reply_value(T&& value) {
    return nlohmann::ordered_json(std::forward<T>(value));
}

template <class R>
[[nodiscard]] CommandResult to_command_result(R&& result) {
    using Value = std::remove_cvref_t<R>;
    if constexpr (requires { typename Value::error_type; }) {
        if (!result) return std::unexpected(std::move(result.error()));
        if constexpr (std::is_void_v<typename Value::value_type>) {
            return nlohmann::ordered_json(nullptr);
        } else {
            return to_reply_value(std::move(*result));
        }
    } else {
        return to_reply_value(std::forward<R>(result));
    }
}

// Answers a call whose body ends later, from whichever thread it ends on: called with what the
// body gives (an expected, a value, or nothing for null), serialised as run_command does.
class CommandAnswer {
  public:
    explicit CommandAnswer(shell::Reply reply) : reply_(std::move(reply)) {}
    void operator()() const { reply_.ok(nullptr); }
    template <class R>
    void operator()(R&& result) const {
        auto answer = to_command_result(std::forward<R>(result));
        if (answer) {
            reply_.ok(std::move(*answer));
        } else {
            reply_.error(std::move(answer.error()));
        }
    }

  private:
    shell::Reply reply_;
};

namespace detail {
template <class P>
using ParamValue = typename decltype(read_param(std::declval<const CommandCall&>(),
                                                std::declval<P>()))::value_type;

// Reads `params` in order into `values`; the first failure's message, if any.
template <class... Params>
std::optional<std::string> read_params(const CommandCall& call,
                                       std::tuple<std::optional<ParamValue<Params>>...>& values,
                                       Params... params) {
    std::optional<std::string> failure;
    const auto read_all = [&]<std::size_t... I>(std::index_sequence<I...>) {
        [[maybe_unused]] const auto read_one =
            [&]<std::size_t N>(std::integral_constant<std::size_t, N>) {
                if (failure) return;
                auto value = read_param(call, std::get<N>(std::tie(params...)));
                if (value) {
                    std::get<N>(values).emplace(std::move(*value));
                } else {
                    failure = std::move(value.error());
                }
            };
        (read_one(std::integral_constant<std::size_t, I>{}), ...);
    };
    read_all(std::index_sequence_for<Params...>{});
    return failure;
}
}  // namespace detail

// Reads `params` in order and runs `body` with their values; the first failure rejects the
// call. A body that gives nothing resolves with null.
template <class Body, class... Params>
[[nodiscard]] CommandResult run_command(const CommandCall& call, Body&& body, Params... params) {
    std::tuple<std::optional<detail::ParamValue<Params>>...> values;
    if (auto failure = detail::read_params(call, values, params...)) {
        return std::unexpected(std::move(*failure));
    }
    return std::apply(
        [&](auto&... value) -> CommandResult {
            if constexpr (std::is_void_v<
                              std::invoke_result_t<Body, decltype(std::move(*value))...>>) {
                std::invoke(body, std::move(*value)...);
                return nlohmann::ordered_json(nullptr);
            } else {
                return to_command_result(std::invoke(body, std::move(*value)...));
            }
        },
        values);
}

// For a body that answers later (it waits on the network without holding the thread): reads
// `params` as run_command does, then runs `body` with their values and a CommandAnswer, through
// which the body's completion answers the page. A failure to read rejects the call at once.
template <class Body, class... Params>
void start_command(const CommandCall& call, Body&& body, Params... params) {
    std::tuple<std::optional<detail::ParamValue<Params>>...> values;
    if (auto failure = detail::read_params(call, values, params...)) {
        call.reply.error(std::move(*failure));
        return;
    }
    std::apply(
        [&](auto&... value) { std::invoke(body, std::move(*value)..., CommandAnswer(call.reply)); },
        values);
}

}  // namespace velmora

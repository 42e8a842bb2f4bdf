// Scaffolding for command tests: a fake shell with the real encrypted store and the
// cancellation state registered as shared state, the dispatcher, and provider setup.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "ai.h"
#include "db.h"
#include "lib/command_table.h"
#include "shell/fake/fake_app.hpp"
#include "store_test_env.h"

namespace velmora::testing {

class CommandTest : public StoreTest {
  protected:
    void SetUp() override {
        auto opened = Database::open(db_path());
        ASSERT_TRUE(opened) << opened.error();
        db_ = std::make_shared<Database>(std::move(*opened));
        app_->manage(db_);
        app_->manage(cancellation_);
    }

    shell::CommandOutcome invoke(std::string name, nlohmann::json args = nlohmann::json::object()) {
        return app_->invoke(dispatcher_, std::move(name), std::move(args));
    }

    void select(const std::string& provider_id, const std::string& url,
                const std::string& key = "key", const std::string& model = "model") {
        ASSERT_TRUE(db_->update_setting("model_selected", provider_id));
        ASSERT_TRUE(db_->update_setting(
            provider_id,
            nlohmann::json{{"api_url", url}, {"api_key", key}, {"model", model}}.dump()));
    }

    ScopedEnv no_proxy_{"no_proxy", "127.0.0.1"};
    std::shared_ptr<shell::fake::FakeApp> app_ = shell::fake::FakeApp::create();
    std::shared_ptr<Database> db_;
    std::shared_ptr<RequestCancellationState> cancellation_ =
        std::make_shared<RequestCancellationState>();
    CommandDispatcher dispatcher_;
};

}  // namespace velmora::testing

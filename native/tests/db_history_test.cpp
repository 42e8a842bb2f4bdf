// Request history: gated insert, listing order, NULL and type handling, deletion.
#include <gtest/gtest.h>

#include "db.h"
#include "store_test_env.h"

namespace velmora {
namespace {

using testing::StoreTest;

}  // namespace
}  // namespace velmora

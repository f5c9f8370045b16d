// Test support: the fake cloud's collection of Stavrum tables in its generic
// store (below "stavrum/v2/"), a table named by its body's
// `tableReference.tableId`, changed by a PUT of the whole table. The
// standalone fake serves it as the API set "stavrum".
#pragma once

#include "testing/fakecloud/fakecloud.h"

namespace provider::analytics::analyticstest {

inline torvane_testing::fakecloud::ResourceRoute StavrumTablesRoute() {
  return {.collection = "stavrum/v2/projects/{project}/datasets/{dataset}/tables",
          .object = "stavrum/v2/projects/{project}/datasets/{dataset}/tables/{table}",
          .name_member = "tableReference.tableId",
          .update_method = "PUT",
          .base = "stavrum/v2/",
          .server_fields = {"selfLink", "etag"}};
}

}  // namespace provider::analytics::analyticstest

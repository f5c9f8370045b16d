// Test support: the fake cloud's collection of Stavrum tables in its generic
// store (below "stavrum/v2/"), a table named by its body's
// `tableReference.tableId`, changed by a PUT of the whole table, and the
// reads of the datasets they are kept in (which a test holds). The
// standalone fake serves them as the API set "stavrum".
#pragma once

#include <vector>

#include "testing/fakecloud/fakecloud.h"

namespace provider::analytics::analyticstest {

inline std::vector<torvane_testing::fakecloud::ResourceRoute> StavrumTableRoutes() {
  return {{.collection = "stavrum/v2/projects/{project}/datasets/{dataset}/tables",
           .object = "stavrum/v2/projects/{project}/datasets/{dataset}/tables/{table}",
           .name_member = "tableReference.tableId",
           .update_method = "PUT",
           .base = "stavrum/v2/",
           .server_fields = {"selfLink", "etag"}},
          {.collection = "stavrum/v2/projects/{project}/datasets",
           .object = "stavrum/v2/projects/{project}/datasets/{dataset}",
           .base = "stavrum/v2/",
           .reads_only = true}};
}

}  // namespace provider::analytics::analyticstest

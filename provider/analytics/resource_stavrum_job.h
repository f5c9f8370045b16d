// The resource type zentara_stavrum_job: one job submitted to the Stavrum
// warehouse (a query, a load, a copy or an extract). It is create-only and
// never waits for the job to run; destroying it only forgets the job.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/vz/resource.h"
#include "provider/core/resource_descriptor.h"

namespace provider::analytics {

extern const core::ResourceDescriptor kStavrumJob;

// The job's record: the engine's, whose create check also reads the job
// its id names.
std::shared_ptr<platform::vz::Resource> resourceStavrumJob();

// A table path "projects/P/datasets/D/tables/T", found anywhere in the text
// (a full link matches too), the groups greedy: a second "tables" segment
// goes to the dataset.
struct StavrumTablePath {
  std::string project, dataset, table;
};
std::optional<StavrumTablePath> matchStavrumTable(const std::string& text);
// The same for a dataset path "projects/P/datasets/D".
struct StavrumDatasetPath {
  std::string project, dataset;
};
std::optional<StavrumDatasetPath> matchStavrumDataset(const std::string& text);

}  // namespace provider::analytics

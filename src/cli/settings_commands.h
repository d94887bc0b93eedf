#pragma once

#include <functional>
#include <string_view>

#include "cli/table_session.h"
#include "state/settings.h"
#include "support/expected.h"

namespace daon::cli {

// Loads the settings through the table, lets `change` edit them and saves them through the
// table's save_settings, with its normalisation, atomic save, login item and watch service.
// Answers the record as saved, or the first error text.
Result<state::AppSettings> change_settings(
    TableSession& session, const std::function<Status(state::AppSettings&)>& change);

Result<state::AppSettings> load_settings(TableSession& session);

}  // namespace daon::cli

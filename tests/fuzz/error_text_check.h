#pragma once

#include "support/json.h"

// Every error text reaches the page as JSON, so it must be valid UTF-8 (dump throws otherwise).
template <class R>
void check_error_text(const R& result) {
  if (!result) (void)daon::Json(result.error()).dump();
}

// The one walk over a module's tree: nesting counters and rule dispatch.
#pragma once

#include <string_view>
#include <vector>

#include "bindings/bindings.h"
#include "diagnostics/diagnostics.h"
#include "locator/locator.h"
#include "noqa/noqa.h"
#include "python/ast/ast.h"
#include "settings/settings.h"

namespace tarn {

// Visits every top-level statement of `module` in order; rules append to `diagnostics`.
void check_module(const ast::Module& module, const Bindings& bindings, const Locator& locator,
                  const SuppressionIndex& index, std::string_view path, const Settings& settings,
                  std::vector<Diagnostic>& diagnostics);

}  // namespace tarn

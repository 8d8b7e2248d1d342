#pragma once

namespace MemDbsSegments {
// False when the test budget set by SetBudget is used up.
bool TakeFromBudget();
} // namespace MemDbsSegments

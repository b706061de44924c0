// Marks the functions a deliverable exports by name. Deliverables are built
// with hidden visibility, so only these reach the dynamic symbol table.
#pragma once

#define KORVANE_EXPORT extern "C" __attribute__((visibility("default")))

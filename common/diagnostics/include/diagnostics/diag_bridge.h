// The diagnostics bridge: failed assertions and diagnostic lines of one
// deliverable, handed to the outside diagnostics library Trasset when it is
// loaded, and exception-filter calls passed on to it.
//
// Every deliverable that carries the bridge compiles its own copy (hidden
// visibility), so copies loaded into one process keep separate state. The
// copy built for the program writes failed assertions into the daily system
// log while Trasset is missing; the library copies drop them.
//
// LoadDiagLibrary and FreeDiagLibrary run once per process, before other
// threads use the bridge and after they are done. Everything else may be
// called from any thread without a lock.
#pragma once

#include <cstdint>

// Reports a failed assertion and goes on after it: assertions never stop the program.
#define DIAG_ASSERT(condition) \
  ((condition) ? (void)0 : DiagAssertHook(#condition, __FILE__, __LINE__, nullptr))
#define DIAG_ASSERT_MSG(condition, message) \
  ((condition) ? (void)0 : DiagAssertHook((message), __FILE__, __LINE__, nullptr))

// Loads "Trasset.dll" (beside the deliverable, then in the program's folder)
// and binds its seven functions. A missing library or function is silent.
// The assertion hook needs no installing: DIAG_ASSERT reaches it before and
// after the library is loaded. Calls nest: only the first load and the
// matching last free do the work.
void LoadDiagLibrary();
// Clears the entry points, then frees the library, so that a late line or
// assertion goes nowhere instead of into unloaded code.
void FreeDiagLibrary();

// The assertion procedure: hands message, file and line to DiagAssertA. A
// null or empty message reads "Assertion failure". errorAddress is not used.
void DiagAssertHook(const char* message, const char* fileName, int line, const void* errorAddress);

// Exception filters; each answers 0 when the function is not bound.
int32_t CreateDiagExceptionFilter();
int32_t SetDiagExceptionsFilter();
int32_t DeleteDiagExceptionFilter();

// Output lines: the text gets CR, LF and a NUL and goes to DiagOutputA as
// the format, with the values after it and zeros up to eight arguments. A
// text with values is a format ("%d"); a text without values is taken
// literally (its '%' characters are escaped). Always true.
bool DiagOutputLine(const char* text);
bool DiagOutputLine1(const char* format, int32_t v1);
bool DiagOutputLine2(const char* format, int32_t v1, int32_t v2);
bool DiagOutputLine3(const char* format, int32_t v1, int32_t v2, int32_t v3);
bool DiagOutputLine4(const char* format, int32_t v1, int32_t v2, int32_t v3, int32_t v4);
bool DiagOutputLine5(const char* format, int32_t v1, int32_t v2, int32_t v3, int32_t v4, int32_t v5);

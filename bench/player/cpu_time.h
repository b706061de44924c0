// CPU time of the calling thread and of the whole process, in seconds.
// Safe from any thread.
#pragma once

double ThreadCpuSeconds();
double ProcessCpuSeconds();

#pragma once
// Start-up probe: notes when the first paint event reaches a window and, a
// moment later, the resident memory, and prints both for the benchmark
// driver: "<monotonic ns at first paint> <resident KiB>".

class QWidget;

// Watches Window; the application quits after printing.
void ProbeFirstPaint(QWidget* Window);

#ifndef DOMAIN_CONSOLE_H
#define DOMAIN_CONSOLE_H

namespace domain {

// Lets the run go on when a reader of the console output goes away (a pipe
// into a program that has exited): the lost lines are simply not shown. Call
// it before the first console line.
void keepRunningWithoutConsole();

// Reads one character from standard input and discards it: blocks until a
// character or the end of input arrives, also where standard input was left
// in non-blocking mode.
void awaitKey();

}  // namespace domain

#endif

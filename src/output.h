#ifndef DOMAIN_OUTPUT_H
#define DOMAIN_OUTPUT_H

#include <ostream>

#include "world.h"

// Lets the run go on when a reader of the console output goes away (a pipe
// into a program that has exited): the lost lines are simply not shown. Call
// it before the first console line.
void keepRunningWithoutConsole();

// Reads one character from standard input and discards it: blocks until a
// character or the end of input arrives, also where standard input was left
// in non-blocking mode.
void awaitKey();

// Creates the directory "results" in the current working directory and says
// on standard output whether it was created, already existed or failed.
void makeResultsDir();

// Writes the world's grid and its fields NodeVol, phi, rho and ef as VTK XML
// image data with ASCII arrays.
void writeImageData(std::ostream& out, const World& world);

// Writes the image data into fields.vti inside results, named results\fields.vti
// on Windows and results/fields.vti elsewhere. A file that cannot be opened or
// written is reported on standard error; nothing is passed back.
void writeResults(const World& world);

#endif

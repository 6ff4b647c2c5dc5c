#pragma once
// The one clock the engine reads: the writers stamp new objects with it and the rules' Date(),
// Now() and Time() read it.

namespace jet {

// Now, local time, as Access stores dates: days since 1899-12-30 and the time as their fraction.
double currentDate();

} // namespace jet

#pragma once
// Links the main window into the application shell's start-up; called by the
// program before the shell starts.
void LinkMainWindow();

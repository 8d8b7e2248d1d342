#pragma once
// What the layers below take from the contacts exchange, installed once at
// start-up before any worker thread runs: the phone-number comparison of the
// contact record.

void InstallContactsServices();

#pragma once
// Resource ids of the contacts exchange's pictures.
#define IDR_FLAG_SHEET 1002

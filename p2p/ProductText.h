#pragma once
// The program's name and version as the P2P engine gives them to peers and to
// the service's detection server.
#include <string>

// Empty when the version resource lacks a name: the version still goes out.
std::string ProductNameText();
std::string ProductVersionText();

#pragma once
// The one switch that makes a function or class part of libDorlink.so's
// interface; everything else stays hidden.
#define DORLINK_EXPORT __attribute__((visibility("default")))

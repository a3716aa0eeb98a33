/*
 * Defines the peer record's copy assignment out of line, memberwise.
 */
#include "gateway/brevix/Ping.h"

GPing& GPing::operator=(const GPing& other) = default;

// Tells a service manager (systemd's Type=notify) how the tool is doing, by
// the sd_notify datagram protocol: one datagram such as "READY=1" to the
// unix socket that NOTIFY_SOCKET named at start (a path, or an abstract name written
// with a leading @). Without NOTIFY_SOCKET it does nothing.
#pragma once

// Takes NOTIFY_SOCKET out of the environment, keeping it for the calls
// below: the jobs inherit the tool's environment, and a job that spoke to
// the service manager in the tool's name would confuse it. Called at start.
void TakeNotifySocket();

// Whether there is a service manager to tell anything.
bool HasNotifySocket();

// Sends `state` ("READY=1", "STOPPING=1") without waiting; false when it
// could not be sent at once (the manager's queue full, say): it is dropped.
bool NotifyServiceManager(const char* state);

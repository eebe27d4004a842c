// Tells a service manager (systemd's Type=notify) how the tool is doing, by
// the sd_notify datagram protocol: one datagram such as "READY=1" to the
// unix socket that NOTIFY_SOCKET names (a path, or an abstract name written
// with a leading @). Without NOTIFY_SOCKET it does nothing.
#pragma once

// Sends `state` ("READY=1", "STOPPING=1"); false when it could not be sent.
bool NotifyServiceManager(const char* state);

// Sends READY=1 the first time it is called, nothing after: the watch on the
// drop folder is set up once per run.
void NotifyReadyOnce();

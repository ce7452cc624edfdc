#pragma once
// The main window on the local service's seam: the service opens sheets and
// asks for folders to be unlocked through the window registered here. The
// window registers itself when it is created and lets go before it is
// destroyed; while none is registered the service answers "busy".

class TMainForm;

void register_main_form_service_hooks(TMainForm *form);
// Does nothing unless form is the registered window.
void unregister_main_form_service_hooks(TMainForm *form);

function h = tracker_handle(module, address, listed_streams)
  % Starts a simulated eye tracker on `address` inside the probe module and
  % returns the module's handle of it. Each gets a serial number of its own
  % (the tracker cache keeps one object per device), and lists the device
  % stream ids in listed_streams besides its own.
  url = module('__tracker_start', address);
  module('__tracker_state', address, 'serial', ['SIM-' address]);
  if nargin > 2
    for id = listed_streams
      module('__tracker_list_stream', address, id);
    end
  end
  tracker = module('EyeTrackerGet', url);
  h = tracker.core_eyetracker;
end

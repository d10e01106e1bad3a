function h = tracker_handle(module, address)
  % Starts a simulated eye tracker on `address` inside the probe module and
  % returns the module's handle of it.
  url = module('__tracker_start', address);
  tracker = module('EyeTrackerGet', url);
  h = tracker.core_eyetracker;
end

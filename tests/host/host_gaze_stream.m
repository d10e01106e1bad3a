function failed = host_gaze_stream()
  % The gaze stream through the probe module against simulated eye trackers.
  failed = 0;
  p = @korvi_host_probe;
  gaze_fields = {'device_time_stamp', 'system_time_stamp'};
  for side = {'left_', 'right_'}
    gaze_fields = [gaze_fields, strcat(side{1}, {'gaze_point_on_display_area', ...
        'gaze_point_in_user_coordinate_system', 'gaze_point_validity', 'pupil_diameter', 'pupil_validity', ...
        'gaze_origin_in_user_coordinate_system', 'gaze_origin_in_trackbox_coordinate_system', ...
        'gaze_origin_validity'})];
  end

  % A tracker that sends no gaze: the first Get waits, then every field is empty.
  quiet = tracker_handle(p, '127.0.33.1');
  p('__tracker_stream', '127.0.33.1', 1, -1, 0);
  started = tic;
  d = p('GetGazeData', quiet);
  failed = failed + check('first Get waits at least 100 ms', toc(started) >= 0.1);
  failed = failed + check('18 fields in order', isequal(fieldnames(d)', gaze_fields));
  failed = failed + check('every field empty', all(cellfun(@isempty, struct2cell(d))));

  % A second tracker while the first holds the stream; Stop frees it.
  h = tracker_handle(p, '127.0.33.2');
  p('__tracker_stream', '127.0.33.2', 1, 200, 0);
  failed = failed + expect_error('second tracker', @() call_with_outputs(p, 1, {'GetGazeData', h}), 'GetGazeData:error', ...
      'This stream has already been subscribed from a different eyetracker.');
  p('StopGazeData', quiet);

  % Two polls: disjoint samples, in order, no gap in the device's schedule
  % (one sample every 5000 us at 200 Hz) but for what the research layer
  % dropped and counted.
  dropped_before = p('__gaze_dropped');
  first = p('GetGazeData', h);
  % At 200 Hz one poll holds only what arrived since the last: gather polls
  % until 20 samples are in.
  second = p('GetGazeData', h);
  limit = tic;
  while numel(second.device_time_stamp) < 20 && toc(limit) < 30
    pause(0.05);
    more = p('GetGazeData', h);
    if isempty(more.device_time_stamp)
      continue;  % an empty poll's columns carry no class to keep
    end
    if isempty(second.device_time_stamp)
      second = more;
      continue;
    end
    for f = fieldnames(second)'
      second.(f{1}) = [second.(f{1}); more.(f{1})];
    end
  end
  failed = failed + check('samples arrive', numel(second.device_time_stamp) >= 20);
  stamps = [first.device_time_stamp; second.device_time_stamp];
  failed = failed + check('uint64 time stamps', isa(stamps, 'uint64'));
  [ok, why] = gapless(stamps, 5000, p('__gaze_dropped') - dropped_before);
  failed = failed + check(['two polls: disjoint, in order, no gap: ' why], ok);
  classes = cellfun(@class, struct2cell(second), 'UniformOutput', false)';
  widths = cellfun(@(c) size(c, 2), struct2cell(second))';
  expected_classes = [{'uint64', 'uint64'}, repmat({'single', 'single', 'logical', 'single', 'logical', ...
      'single', 'single', 'logical'}, 1, 2)];
  failed = failed + check('column classes', isequal(classes, expected_classes));
  failed = failed + check('column widths', isequal(widths, [1 1 2 3 1 1 1 3 3 1 2 3 1 1 1 3 3 1]));
  % An invalid pupil is false with NaN; a valid one a number.
  invalid = ~second.left_pupil_validity;
  failed = failed + check('invalid pupil gives NaN', all(isnan(second.left_pupil_diameter(invalid))));
  failed = failed + check('valid pupil gives a number', all(~isnan(second.left_pupil_diameter(~invalid))));

  % A refused start is returned as the error struct until Stop; the next Get
  % subscribes again and data flow.
  p('StopGazeData', h);
  p('__tracker_rule', '127.0.33.2', 1220, hex2dec('20000502'));
  [ok, e] = poll_until(@() p('GetGazeData', h), @(d) isfield(d, 'error'), 30);
  failed = failed + check('refused start gives the error struct', ok);
  if ok
    failed = failed + check('error struct fields', ...
        isequal(fieldnames(e)', {'error', 'source', 'message', 'system_time_stamp'}) && e.source == 2 && ...
        ischar(e.message) && ~isempty(e.message) && isa(e.system_time_stamp, 'uint64'));
    again = p('GetGazeData', h);
    failed = failed + check('error returned again', isfield(again, 'error'));
  end
  p('__tracker_rule', '127.0.33.2', 1220, -1);
  p('StopGazeData', h);
  [ok, d] = poll_until(@() p('GetGazeData', h), @(d) isfield(d, 'device_time_stamp') && ...
      ~isempty(d.device_time_stamp), 30);
  failed = failed + check('after Stop the stream subscribes again and data flow', ok);
  p('StopGazeData', h);

  % More than 5000 samples between two polls are all returned, in order.
  fast = tracker_handle(p, '127.0.33.3');
  received_before = p('__received', 'GetGazeData');
  p('__tracker_stream', '127.0.33.3', 1, 20000, 12000);
  d = p('GetGazeData', fast);
  poll_until(@() p('__tracker_sent', '127.0.33.3', 1), @(n) n >= 12000, 60);
  received = settled_count(@() p('__received', 'GetGazeData')) - received_before;
  e = p('GetGazeData', fast);
  total = [d.device_time_stamp; e.device_time_stamp];
  % At 20 kHz the device's schedule puts samples 50 us apart: what the layers
  % below dropped shows as gaps; what reached the module comes back.
  gaps = diff(double(total)) / 50 - 1;
  failed = failed + check(sprintf('every sample handed to the module returned (%d of %d)', numel(total), received), ...
                          numel(total) == received && numel(total) > 11000);
  failed = failed + check('in order, none twice', all(gaps >= 0) && all(gaps == round(gaps)));
  failed = failed + check(sprintf('more than 5000 in one poll (%d)', numel(e.device_time_stamp)), ...
                          numel(e.device_time_stamp) > 5000);
  p('StopGazeData', fast);

  % Made-up handles raise error10 before anything is used.
  for bad = {uint64(12345), uint64(0), int32([1 2])}
    failed = failed + expect_error('made-up handle', @() call_with_outputs(p, 1, {'GetGazeData', bad{1}}), 'GetGazeData:error10', ...
        'An invalid parameter has been sent to the API.');
  end
  failed = failed + expect_error('made-up handle on Stop', @() p('StopEyeImage', uint64(99)), ...
      'StopEyeImage:error10', 'An invalid parameter has been sent to the API.');
end

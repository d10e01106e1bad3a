function failed = host_status_texts()
  % The text of every research status as a host error, through the probe
  % module's "__status" command: identifier "Probe:error<status>" and a message
  % ending "Probe (error-<status>): <text>".
  unspecified = 'An unspecified internal error occurred.';
  not_initialized = 'API has not been initialized.';
  browsing = 'An internal error occured while browsing for devices.';
  network_browsing = 'An internal error occured while browsing for network devices.';
  failed_operation = 'The operation failed.';
  already = 'API has already been initialized.';
  cases = {
    1, unspecified
    200, unspecified
    2, not_initialized
    12, not_initialized
    16, not_initialized
    208, not_initialized
    3, 'API was not able to be terminated.'
    4, browsing
    5, browsing
    8, browsing
    9, browsing
    6, network_browsing
    7, network_browsing
    10, 'An invalid parameter has been sent to the API.'
    11, failed_operation
    214, failed_operation
    13, 'The value is out of bounds'
    14, 'The current display area is not valid'
    15, 'The buffer is too small.'
    17, already
    207, already
    202, 'The feature is not supported by the eye tracker.'
    203, 'No device is available.'
    204, 'The connection to the eye tracker failed.'
    205, 'A time out occurred on the eye tracker'
    206, 'Memory could not be allocated.'
    209, 'Invalid parameter received.'
    210, 'The calibration has already been started.'
    211, 'Calibration has not been started.'
    212, 'Eye tracker internal error. Already subscribed.'
    213, 'Eye tracker internal error. Not subscribed.'
    215, 'Conflicting api instances.'
    216, 'Calibration busy.'
    217, 'Callback in progress.'
    218, 'Too many users subscribed to a stream..'
    1000, 'Unknown error.'
    % Statuses without a text of their own.
    401, 'Unknown error. with code 401'
    410, 'Unknown error. with code 410'
    18, 'Unknown error. with code 18'
    201, 'Unknown error. with code 201'
    219, 'Unknown error. with code 219'
    -1, 'Unknown error. with code -1'
  };
  failed = 0;
  for i = 1:rows(cases)
    [status, text] = cases{i, :};
    identifier = sprintf('Probe:error%d', status);
    message_end = sprintf('Probe (error-%d): %s', status, text);
    failed = failed + expect_error(sprintf('status %d', status), ...
                                   @() korvi_host_probe('__status', status), identifier, message_end);
  end

  % Without a status: "<name>:<kind>" and "<name>: <text>", the text taken
  % literally even when it looks like a format.
  failed = failed + expect_error('error without status', ...
                                 @() korvi_host_probe('__message', 'SetDeviceName', 'error', 'a 100% %s %d text'), ...
                                 'SetDeviceName:error', 'SetDeviceName: a 100% %s %d text');
  printf('%d status cases, %d failed\n', rows(cases) + 1, failed);
end

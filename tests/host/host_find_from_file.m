function failed = host_find_from_file()
  % A tracker named in the address file of the working directory is found
  % without being asked for; the file is read when the module starts.
  failed = 0;
  address = '127.0.34.2';
  fid = fopen('eyetrackers.txt', 'w');
  fprintf(fid, 'vam-tcp://%s\n', address);
  fclose(fid);
  url = korvi_host_probe('__tracker_start', address);
  % The cached tracker connects at its next check, 2000 ms apart.
  found = [];
  for attempt = 1:20
    found = korvi_host_probe('FindAllEyeTrackers');
    if numel(found) > 0, break; end
    pause(0.5);
  end
  failed = failed + check('the file''s tracker is listed', numel(found) == 1 && strcmp(found(1).address, url));
  failed = failed + check('with its serial number', numel(found) == 1 && strcmp(found(1).serial_number, 'SIM-0001'));
end

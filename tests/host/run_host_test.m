function run_host_test(name)
  % Runs one test function (it returns its failure count), prints the
  % closing line and leaves Octave with a matching exit status.
  warning('off', 'backtrace');
  failed = 1;
  try
    failed = feval(name);
  catch err
    printf('%s stopped: %s (%s)\n', name, err.message, err.identifier);
  end
  if failed == 0
    printf('%s: all checks passed\n', name);
  else
    printf('%s: %d checks failed\n', name, failed);
  end
  exit(failed ~= 0);
end

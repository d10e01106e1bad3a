function failed = host_load_unload()
  % Loading and unloading the module: each unload runs the exit hook, which
  % must stop every thread the module started; a failed start must leave no
  % thread behind and let the next call try again.
  failed = 0;

  % Octave may start helper threads of its own on the first module load.
  v = korviresearch('GetSDKVersion');
  clear korviresearch
  % Ids, not a count: the thread an unload just joined may still be listed.
  before = thread_ids();

  loaded_more = true;
  for cycle = 1:20
    v = korviresearch('GetSDKVersion');
    if mod(cycle, 4) == 0
      korviresearch('EnableLogging');  % unload with a logger registered
    end
    loaded_more = loaded_more && ~all(ismember(thread_ids(), before));
    if mod(cycle, 2) == 0
      clear functions  % Octave's way to unload every module at once
    else
      clear korviresearch
    end
  end
  failed = failed + check('the loaded module runs a thread of its own', loaded_more);
  settled = only_threads_of(before);
  failed = failed + check(sprintf('no thread left after 20 unloads (%d before, %d after)', ...
                                  numel(before), thread_count()), settled);

  % The module works again after the unloads.
  failed = failed + check('works after unloads', strcmp(korviresearch('GetFlowCoreVersion'), '2.2.0.2842'));
  clear korviresearch

  % A failed start: the probe module adds a failing step after the layer's own.
  v = korvi_host_probe('GetSDKVersion');
  clear korvi_host_probe
  before = thread_ids();
  for status = [1 204]
    korvi_host_probe('__fail_start', status);
    failed = failed + expect_error(sprintf('failed start %d', status), ...
        @() korvi_host_probe('GetSDKVersion'), sprintf('initialize:error%d', status), ...
        sprintf('initialize (error-%d): %s', status, ...
                ifelse_text(status == 1, 'An unspecified internal error occurred.', ...
                            'The connection to the eye tracker failed.')));
    failed = failed + check(sprintf('failed start %d leaves no thread', status), only_threads_of(before));
    % The next call tries the start again rather than running a command.
    failed = failed + expect_error(sprintf('failed start %d runs no command', status), ...
        @() korvi_host_probe('GetSDKVersion'), sprintf('initialize:error%d', status), '');
  end
  % The next call after the cause is gone starts the layer.
  korvi_host_probe('__fail_start', 0);
  failed = failed + check('start after failed ones', strcmp(korvi_host_probe('GetSDKVersion'), '1.5.0.28'));
  clear korvi_host_probe
  failed = failed + check('no thread after the probe unload', only_threads_of(before));

  % A failed stop is reported as a warning at unload, and the unload completes.
  korvi_host_probe('__fail_stop', 200);
  v = korvi_host_probe('GetSDKVersion');
  lastwarn('');
  clear korvi_host_probe
  [message, identifier] = lastwarn();
  failed = failed + check(sprintf('failed stop warns (got "%s")', identifier), ...
                          strcmp(identifier, 'KORVI:TERMINATE:error'));
  failed = failed + check('failed stop warning text', ...
                          ~isempty(strfind(message, 'Error on terminating flow core.')));
  failed = failed + check('no thread after a failed stop', only_threads_of(before));
  % Even with that warning made an error, the unload must not raise.
  korvi_host_probe('__fail_stop', 200);
  v = korvi_host_probe('GetSDKVersion');
  warning('error', 'KORVI:TERMINATE:error');
  clear korvi_host_probe
  warning('on', 'KORVI:TERMINATE:error');
  failed = failed + check('no thread after a failed stop made an error', only_threads_of(before));
  failed = failed + check('probe loads again', strcmp(korvi_host_probe('GetSDKVersion'), '1.5.0.28'));
  clear korvi_host_probe
end

function text = ifelse_text(condition, a, b)
  if condition
    text = a;
  else
    text = b;
  end
end

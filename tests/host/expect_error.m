function failed = expect_error(label, call, identifier, message_end)
  % Runs call() and checks that it raises exactly `identifier` with a message
  % ending in `message_end` (the host puts the function name in front).
  % Returns 0 when it does, 1 (after printing why) when not.
  failed = 1;
  try
    call();
    printf('FAIL %s: no error, expected %s\n', label, identifier);
    return;
  catch err
    got_id = err.identifier;
    got_message = err.message;
  end
  if ~strcmp(got_id, identifier)
    printf('FAIL %s: identifier "%s", expected "%s" (message "%s")\n', label, got_id, identifier, got_message);
    return;
  end
  ends = isempty(message_end) || numel(got_message) >= numel(message_end) && ...
         strcmp(got_message(end - numel(message_end) + 1:end), message_end);
  if ~ends
    printf('FAIL %s: message "%s" does not end in "%s"\n', label, got_message, message_end);
    return;
  end
  failed = 0;
end

function failed = check(label, condition)
  % 0 when the condition holds, else 1 after printing the label.
  failed = 0;
  if ~condition
    printf('FAIL %s\n', label);
    failed = 1;
  end
end

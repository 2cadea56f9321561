# fish completion for pairsift-cli: its options, the values of --by, --keep
# and --order, folders where a FOLDER goes (and after --reference and
# --exclude), files after the output options and --from. Installed in fish's
# vendor_completions.d.

# A FOLDER: folders only, never files.
complete -c pairsift-cli -f -a '(__fish_complete_directories (commandline -ct))'

complete -c pairsift-cli -l by -x -a 'name size content' -d 'What makes two files the same'
complete -c pairsift-cli -l files-csv -r -F -d 'Write the list of all files found'
complete -c pairsift-cli -l duplicates-csv -r -F -d 'Write the duplicates in numbered groups'
complete -c pairsift-cli -l json -r -F -d 'Write the groups as one JSON document'
complete -c pairsift-cli -l from -r -F -d 'Take the groups from a results file'
complete -c pairsift-cli -l list-separator -x -d 'CSV field separator'
complete -c pairsift-cli -l thousands-separator -x -d 'Digit grouping of sizes'
complete -c pairsift-cli -l threads -x -d 'Threads hashing under --by content'
complete -c pairsift-cli -l io-depth -x -d 'Files read ahead of the hashing threads'
complete -c pairsift-cli -l no-cache -d 'Read every file: no fingerprint cache'
complete -c pairsift-cli -l read-every-file -d 'Also read files of a size no other file has'
complete -c pairsift-cli -l min-size -x -d 'Leave out files smaller than SIZE'
complete -c pairsift-cli -l max-size -x -d 'Leave out files larger than SIZE'
complete -c pairsift-cli -l exclude -x -a '(__fish_complete_directories (commandline -ct))' -d 'Leave out what PATTERN matches'
complete -c pairsift-cli -l skip-hidden -d 'Leave out names beginning with a dot'
complete -c pairsift-cli -l one-file-system -d 'Do not enter file systems mounted below a FOLDER'
complete -c pairsift-cli -l order -x -a 'found space' -d 'The order of the groups'
complete -c pairsift-cli -s 0 -l null -d 'End each path with a NUL byte'
complete -c pairsift-cli -l reference -x -a '(__fish_complete_directories (commandline -ct))' -d 'Walk FOLDER too; its files are always kept'
complete -c pairsift-cli -l mask -x -d 'File mask of the folder just before'
complete -c pairsift-cli -s q -l quiet -d 'No progress line and no summary'
complete -c pairsift-cli -s h -l help -d 'Show the help and exit'
complete -c pairsift-cli -l version -d 'Show the version and exit'
complete -c pairsift-cli -l trash -d 'Move the extra copies to the trash'
complete -c pairsift-cli -l link -d 'Replace the extra copies with hard links'
complete -c pairsift-cli -l clone -d 'Share the extra copies\' data with a copy that stays'
complete -c pairsift-cli -l keep -x -a 'first newest oldest shortest-path' -d 'The file kept in each group'
complete -c pairsift-cli -l link-any-owner -d 'Let --link give a file its copy\'s owner, group and permissions'
complete -c pairsift-cli -l dry-run -d 'Print what the action would do, change nothing'

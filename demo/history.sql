-- History rows of the demo database, swiped before the demo started.  scripts/demo replaces each
-- photo token (PHOTO and a file name between at signs) with the file's bytes as a hex blob
-- literal, and each time token (TIME and a number of seconds) with the local time that many
-- seconds before the run; then it applies the file with "vantor-admin db-init".
INSERT INTO swipe (swipe_time, name, sex, nation, birthday, address, id_number, authority, valid_from, valid_until, device, verify_result, photo, door_state)
VALUES ('@TIME:7200@', '林晓明', '男', '汉', '19880312', '江南省青禾市望川区杏园路18号', '990101198803120017', '青禾市公安局望川分局', '20180501', '20380501', '东门入口-127.0.0.1:6001', '正常', @PHOTO:photos/p01.jpg@, '1');
INSERT INTO swipe (swipe_time, name, sex, nation, birthday, address, id_number, authority, valid_from, valid_until, device, verify_result, photo, door_state)
VALUES ('@TIME:3600@', '孙丽华', '女', '汉', '19830530', '北原省石川市河西区槐花路21号', '990607198305300074', '石川市公安局河西分局', '20170909', '20370909', '北门出口-127.0.0.1:6002', '正常', @PHOTO:photos/p07.jpg@, '1');
INSERT INTO swipe (swipe_time, name, sex, nation, birthday, address, id_number, authority, valid_from, valid_until, device, verify_result, photo, door_state)
VALUES ('@TIME:40@', '周雨桐', '女', '汉', '19950726', '江南省青禾市临溪区柳岸街7号', '990102199507260028', '青禾市公安局临溪分局', '20200110', '20400110', '东门入口-127.0.0.1:6001', '正常', @PHOTO:photos/p02.jpg@, '1');
INSERT INTO swipe (swipe_time, name, sex, nation, birthday, address, id_number, authority, valid_from, valid_until, device, verify_result, photo, door_state)
VALUES ('@TIME:20@', '马国栋', '男', '回', '19760203', '北原省石川市河东区枣林巷3号', '990203197602030035', '石川市公安局河东分局', '20150808', '20350808', '北门出口-127.0.0.1:6002', '黑名单人员', @PHOTO:photos/p03.jpg@, '9');

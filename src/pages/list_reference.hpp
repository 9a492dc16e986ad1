// The list's plain path, named: the walk over the index records alone,
// without the summary. The list falls back to it whenever the summary
// cannot answer, and the tests hold the fast paths to what it prints.
#pragma once

// The replies of thread `number`, found by walking the index down from
// record `count` (gather_replies), printed as the list prints them; " #
// 자료가 없습니다." when the index cannot be opened.
void out_walked_replies(int number, int count);

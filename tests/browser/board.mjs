// The board in a real browser (Debian's Chromium, headless, driven by
// playwright-core), clicking the pages' own controls:
//
//   install      the first installation through the settings page (threaded list)
//   post         a Korean message with a Korean-named attachment and background
//                picture through the write form; the upload receipt leads to the list
//   list, read   the message on the list and read pages, the attachment opened from
//                both, the read page showing the background picture
//   reply        a reply posted in the reply window, listed under its message
//   second       a second thread, posted without uploads
//   edit         the body edited under the message password (a wrong one refused)
//   search       searches by subject and by content with Korean keys
//   settings     the administrator's settings page from the list's button, and its
//                colour picker: the centre of each of its 216 squares gives that
//                square's own code
//   delete       the message deleted under its password (a wrong one refused)
//   sub-board    a sub-board created with the administrator password, its settings
//                saved, a message with an attachment posted and read in it
//   search pages 30 messages matching a Korean subject search: the numbered page
//                links of the results, followed to the last page, show each once
//   choices      every radio and select of the main board's and the sub-board's
//                settings pages changed and saved; the pages show what was saved,
//                and saving them unchanged changes no byte but the password digest
//
// Every page with Korean text must come as EUC-KR and carry each text's
// EUC-KR bytes (checkKorean); what the forms sent must reach the index
// records, body files and FileBank as EUC-KR (checkStored). No page shows
// a broken picture; the list and read pages log no script error, and none
// of their requests or links fails.
//
// Environment: BOARD_URL (the program's address), DATA_DIR (the
// installation directory), CHROMIUM (default /usr/bin/chromium), SHOTS (a
// directory for a screenshot of every page checked; none when empty).
import { chromium } from 'playwright-core';
import { readFile, readdir, writeFile, mkdir, mkdtemp, rm, stat } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';

const boardUrl = process.env.BOARD_URL;
const dataDir = process.env.DATA_DIR;
const shots = process.env.SHOTS || '';
if (!boardUrl || !dataDir) {
  console.error('BOARD_URL and DATA_DIR must be set');
  process.exit(2);
}

const adminPassword = 'admin123';
const boardTitle = '브라우저 시험 게시판';
// Every byte value, CR LF and a boundary-like line included.
const attachment = Buffer.concat([
  Buffer.from(Array.from({ length: 256 }, (_, i) => i)),
  Buffer.from('\r\n------WebKitFormBoundary\r\n\0end', 'latin1'),
]);
const picture = await readFile(new URL('../../install/ICON/notice.gif', import.meta.url));

// The messages, in posting order (their numbers 1, 2, 3 on the main board).
// Names with a space: the browser sends them in the page's charset
// (EUC-KR), the board stores those bytes and its links percent-encode them.
const first = {
  subject: '브라우저로 쓴 첫 글입니다',
  writer: '김철수',
  email: 'kim@example.com',
  content: '안녕하세요, 실제 브라우저에서 올린 글입니다.\n둘째 줄도 있습니다.',
  pwd: 'secret1',
  file: { name: '보고서 1.txt', bytes: attachment },
  bgfile: { name: '배경 그림.gif', bytes: picture },
  tiled: true,
};
const reply = {
  subject: '답글: 잘 읽었습니다',
  writer: '이영희',
  email: 'lee@example.com',
  content: '의견을 남깁니다.\n고맙습니다.',
  pwd: 'reply22',
};
const second = {
  subject: '두 번째 주제의 글',
  writer: '박민수',
  email: 'park@example.com',
  content: '오늘 시장에서 사과와 배를 샀습니다.',
  pwd: 'second3',
};
const editedContent = '내용을 고쳐 다시 씁니다.\n수정된 둘째 줄입니다.';
const sub = {
  name: 'free',
  title: '자유 게시판',
  message: {
    subject: '자유 게시판의 첫 글',
    writer: '최지우',
    email: 'choi@example.com',
    content: '하위 게시판에서 올린 본문입니다.',
    pwd: 'subpass4',
    file: { name: '자료 목록.txt', bytes: Buffer.from('첫 줄\r\n둘째 줄\r\n', 'utf8') },
  },
};

function check(cond, what) {
  if (!cond) throw new Error(what);
}

// ---- EUC-KR ------------------------------------------------------------

// The EUC-KR (KS X 1001) bytes of a text; a character outside it is a
// mistake of this test.
const eucCodes = new Map();
{
  const decoder = new TextDecoder('euc-kr');
  for (let a = 0xa1; a <= 0xfe; a++) {
    for (let b = 0xa1; b <= 0xfe; b++) {
      const ch = decoder.decode(Uint8Array.of(a, b));
      if (ch.length === 1 && ch !== '\ufffd' && !eucCodes.has(ch)) eucCodes.set(ch, [a, b]);
    }
  }
}
function euc(text) {
  const bytes = [];
  for (const ch of text) {
    const c = ch.codePointAt(0);
    if (c < 0x80) {
      bytes.push(c);
    } else {
      check(eucCodes.has(ch), `test text: '${ch}' has no EUC-KR code`);
      bytes.push(...eucCodes.get(ch));
    }
  }
  return Buffer.from(bytes);
}
const eucText = (bytes) => new TextDecoder('euc-kr', { fatal: true }).decode(bytes);

// The page round-trips the texts: the browser decoded it as EUC-KR and it
// shows every line of every text (text areas included); decoded as EUC-KR,
// it can show a text only when its bytes hold the text's EUC-KR bytes. The
// browser hands its drivers a page's text already decoded, so for a GET
// the page's bytes are fetched once more and searched too.
async function checkKorean(page, response, texts, what) {
  // A failed request, or another page in the window, is told as such: a
  // server's own error page would otherwise read as a decoding fault.
  check(response.status() === 200, `${what}: ${response.url()} answered ${response.status()}`);
  check(page.url() === response.url(), `${what}: the window shows ${page.url()}, not ${response.url()}`);
  const charset = await page.evaluate(() => document.characterSet);
  check(charset === 'EUC-KR',
    `${what}: decoded as ${charset}, not EUC-KR (Content-Type: ${response.headers()['content-type']})`);
  const shown = await page.evaluate(() => document.documentElement.textContent);
  const bytes = response.request().method() === 'GET' ? await (await page.request.get(response.url())).body() : null;
  for (const text of texts) {
    for (const line of text.split('\n')) {
      check(shown.includes(line), `${what}: the page does not show '${line}'`);
      check(!bytes || bytes.includes(euc(line)), `${what}: the page's bytes lack '${line}' in EUC-KR`);
    }
  }
}

// The bytes a percent-encoded text stands for.
const percentBytes = (s) =>
  Buffer.from(s.replace(/%([0-9A-F]{2})/gi, (_, h) => String.fromCharCode(parseInt(h, 16))), 'latin1');

// The values of an url-encoded request body, as bytes.
function formValues(body) {
  const values = new Map();
  for (const pair of body.toString('latin1').split('&')) {
    const [name, value = ''] = pair.split('=');
    values.set(percentBytes(name).toString('latin1'), percentBytes(value.replace(/\+/g, ' ')));
  }
  return values;
}

// ---- Files on disk -----------------------------------------------------

const recordSize = 1136;
function recordAt(index, n) {
  const r = index.subarray((n - 1) * recordSize, n * recordSize);
  const text = (offset, width) => {
    const f = r.subarray(offset, offset + width);
    const end = f.indexOf(0);
    return end < 0 ? f : f.subarray(0, end);
  };
  return {
    number: r.readInt32LE(0),
    answer: r.readInt32LE(28),
    writer: text(32, 64),
    email: text(96, 64),
    file: text(288, 256),
    fileLength: r.readInt32LE(544),
    bgfile: text(548, 256),
    bgfileLength: r.readInt32LE(804),
    repeat: r.readInt32LE(808),
    subject: text(816, 256),
  };
}

// Message n of the board in dir as stored: the record's texts are the
// message's texts in EUC-KR, its numbers as given in want, and its body
// file holds the content as the browser sent it (CR LF line breaks) and
// one "\n".
async function checkStored(dir, n, msg, want, what) {
  const rec = recordAt(await readFile(path.join(dir, 'board.dat')), n);
  for (const field of ['subject', 'writer', 'email']) {
    const got = rec[field];
    check(got.equals(euc(msg[field])), `${what}: record ${n} ${field} is ${got.toString('hex')}, not '${msg[field]}' in EUC-KR`);
  }
  for (const [field, value] of Object.entries(want)) {
    const got = Buffer.isBuffer(rec[field]) ? eucText(rec[field]) : rec[field];
    check(got === value, `${what}: record ${n} ${field} is ${got}, not ${value}`);
  }
  const body = await readFile(path.join(dir, 'datamsg', `${n}.txt`));
  const sent = Buffer.concat([euc(msg.content.replace(/\n/g, '\r\n')), Buffer.from('\n')]);
  check(body.equals(sent), `${what}: datamsg/${n}.txt holds ${body.toString('hex')}`);
  return rec;
}

// The upload is stored in the FileBank of dir under its name in EUC-KR,
// byte for byte.
async function checkUpload(dir, file, what) {
  const bank = path.join(dir, 'FileBank');
  const names = await readdir(bank, { encoding: 'buffer' });
  const stored = names.find((n) => n.equals(euc(file.name)));
  check(stored, `${what}: no FileBank file named '${file.name}' in EUC-KR: ${names.map((n) => n.toString('hex'))}`);
  const bytes = await readFile(Buffer.concat([Buffer.from(bank + '/'), stored]));
  check(bytes.equals(file.bytes), `${what}: the stored file differs from the one sent`);
}

// A text field of a settings file (the raw settings record).
async function settingsText(file, offset, width) {
  const f = (await readFile(file)).subarray(offset, offset + width);
  const end = f.indexOf(0);
  return end < 0 ? f : f.subarray(0, end);
}

// ---- Pages -------------------------------------------------------------

// Every picture request of every window, and every img element, must
// succeed; other failed requests and script errors are gathered for the
// pages that check them (checkClean).
const brokenResponses = [];
let problems = [];
function watchPictures(page) {
  page.setDefaultTimeout(30000);
  page.on('response', (r) => {
    if (r.status() < 400) return;
    if (r.request().resourceType() === 'image') brokenResponses.push(`${r.status()} ${r.url()}`);
    problems.push(`${r.status()} ${r.url()}`);
  });
  page.on('requestfailed', (r) => {
    if (r.resourceType() === 'image') brokenResponses.push(`failed ${r.url()}`);
    problems.push(`failed ${r.url()}: ${r.failure()?.errorText}`);
  });
  page.on('console', (m) => {
    if (m.type() === 'error') problems.push(`console: ${m.text()}`);
  });
  page.on('pageerror', (e) => problems.push(`script error: ${e.message}`));
}

// Since the page was loaded: no script error, no failed request; and every
// link of the page into the site answers without an error status.
async function checkClean(page, what) {
  await page.waitForLoadState('load');
  const links = await page.evaluate(() =>
    Array.from(document.links, (a) => a.href).filter((h) => h.startsWith(location.origin)),
  );
  for (const href of new Set(links)) {
    const r = await page.request.get(href);
    if (r.status() >= 400) problems.push(`link ${r.status()} ${href}`);
  }
  check(problems.length === 0, `${what}: ${problems.join('; ')}`);
  console.log(`  ${what}: no errors, ${new Set(links).size} links answer`);
}

// No broken picture on the page; then its screenshot.
async function checkPictures(page, what) {
  await page.waitForLoadState('load');
  const broken = await page.evaluate(() =>
    Array.from(document.images)
      .filter((img) => !img.complete || img.naturalWidth === 0)
      .map((img) => img.getAttribute('src')),
  );
  const count = await page.evaluate(() => document.images.length);
  check(broken.length === 0, `${what}: broken pictures ${broken.join(', ')}`);
  check(brokenResponses.length === 0, `${what}: picture requests failed: ${brokenResponses.join(', ')}`);
  if (shots) await page.screenshot({ path: path.join(shots, `${what.replace(/[^a-z0-9]+/gi, '-')}.png`), fullPage: true });
  console.log(`  ${what}: ${count} pictures, none broken`);
}

const shows = async (page, text) => (await page.textContent('body')).includes(text);

// Runs action (a click that submits or follows a link) and gives the
// response of the page it leads to.
async function follow(page, action) {
  const [response] = await Promise.all([page.waitForNavigation(), action()]);
  check(response, `no response after ${page.url()}`);
  return response;
}

// The window a click opens (the board's script links open their pages
// with window.open), loaded.
async function popupOf(page, selector) {
  const [popup] = await Promise.all([page.waitForEvent('popup'), page.click(selector)]);
  await popup.waitForLoadState('load');
  return popup;
}

// Clicks a notice box's Close link, which closes its window.
async function closeNotice(popup) {
  const closed = popup.waitForEvent('close');
  await popup.click('a[href="javascript:self.close()"]', { noWaitAfter: true }).catch(() => {});
  await closed;
}

// The rows of the list page, in order: message number (from the row's
// link), whether it is a reply row, and the subject shown.
function listRows(page) {
  return page.evaluate(() =>
    Array.from(document.querySelectorAll('a[href*="rboard="]'), (a) => ({
      number: Number(new URL(a.href).searchParams.get('rboard')),
      reply: a.querySelector('img[src="ICON/re.gif"]') !== null,
      subject: a.textContent.trim(),
    })),
  );
}

function checkRows(rows, want, what) {
  const got = rows.map((r) => `${r.number}${r.reply ? ' (reply)' : ''}`).join(', ');
  check(got === want.join(', '), `${what}: rows ${got || 'none'}, not ${want.join(', ') || 'none'}`);
}

// Fills the write (or reply) form with a message; its files are written
// into tmp under their names first.
async function fillWriteForm(page, msg) {
  await page.fill('input[name="subject"]', msg.subject);
  await page.fill('input[name="writer"]', msg.writer);
  await page.fill('input[name="email"]', msg.email);
  await page.fill('textarea[name="content"]', msg.content);
  await page.fill('input[name="pwd"]', msg.pwd);
  for (const field of ['file', 'bgfile']) {
    if (!msg[field]) continue;
    const dir = await mkdtemp(path.join(tmp, `${field}-`));
    const p = path.join(dir, msg[field].name);
    await writeFile(p, msg[field].bytes);
    await page.setInputFiles(`input[name="${field}"]`, p);
  }
  if (msg.tiled) await page.check('input[name="repeat"][value="yes"]');
}

// Opens an attachment link as a visitor does and returns the bytes the
// browser got: a download, or the file shown in the window (then back;
// the browser hands its drivers a shown text file decoded, so its bytes
// are fetched once more).
async function openAttachment(page, link) {
  const href = new URL(await link.getAttribute('href'), page.url()).href;
  const download = page.waitForEvent('download').then((d) => ({ d }), () => null);
  const shown = page.waitForResponse((r) => r.url() === href).then((r) => ({ r }), () => null);
  await link.click();
  // A response comes first either way; the window's address tells a shown
  // file from a download.
  const opened = await Promise.race([download, page.waitForURL(href).then(() => ({}), () => null)]);
  check(opened, `${href} was neither downloaded nor shown`);
  if (opened.d) return { href: `${href} (downloaded)`, bytes: await readFile(await opened.d.path()) };
  const got = await shown;
  check(got && got.r.status() === 200, `${href} answered ${got?.r.status()}`);
  const bytes = await (await page.request.get(href)).body();
  await page.goBack();
  return { href: `${href} (shown)`, bytes };
}

async function checkAttachmentLink(page, what, file) {
  const link = page.locator('a[href*="FileBank/"]').first();
  check((await link.count()) === 1, `${what}: no attachment link`);
  const { href, bytes } = await openAttachment(page, link);
  check(bytes.equals(file.bytes), `${what}: ${href} differs (${bytes.length} of ${file.bytes.length} bytes)`);
  console.log(`  ${what}: ${href}: ${bytes.length} bytes, as sent`);
}

// ---- The flows ---------------------------------------------------------

// The first visit shows the settings page; it is saved with a Korean
// title and a threaded list.
async function install(page) {
  await page.goto(boardUrl);
  check((await page.locator('input[name="datapath"]').count()) === 1, 'first visit shows no settings page');
  await checkPictures(page, 'first-installation page');
  await page.fill('input[name="topname"]', boardTitle);
  await page.fill('input[name="cgipath"]', path.join(dataDir, 'board.cgi'));
  await page.fill('input[name="datapath"]', dataDir);
  await page.fill('input[name="adminhomepage"]', new URL('/', boardUrl).href);
  await page.fill('input[name="bbspasswd"]', adminPassword);
  await page.check('input[name="sort_process"][value="false"]');
  await follow(page, () => page.click('form input[type="submit"]'));
  check(await shows(page, '시스템정보를 새로 저장 했습니다.'), 'installation was not saved');
  await checkPictures(page, 'installation notice');
  const cfg = path.join(dataDir, 'board.cfg');
  check((await settingsText(cfg, 136, 128)).equals(euc(boardTitle)), 'board.cfg: the title is not stored in EUC-KR');
  check((await readFile(cfg)).readInt32LE(1500) === 0, 'board.cfg: the list is not threaded');
}

// From the empty list's write button, the first message with its
// attachment and background picture; the receipt leads back to the list.
async function post(page) {
  const list = await page.goto(boardUrl);
  check((await page.title()).includes(boardTitle), `list page title: ${await page.title()}`);
  await checkKorean(page, list, [boardTitle], 'empty list page');
  await checkPictures(page, 'empty list page');
  await follow(page, () => page.click('a:has(img[src="ICON/writer.gif"])'));
  check((await page.locator('textarea[name="content"]').count()) === 1, 'the write button shows no write form');
  await checkPictures(page, 'write page');
  await fillWriteForm(page, first);
  // The receipt has no charset line of its own: the server's header names it.
  const receipt = await follow(page, () => page.click('input[name="send"]'));
  await checkKorean(page, receipt, ['파일 전송이 끝났습니다.'], 'upload receipt');

  await checkUpload(dataDir, first.file, 'attachment');
  await checkUpload(dataDir, first.bgfile, 'background picture');
  await checkStored(dataDir, 1, first, {
    number: 1, answer: 0, file: first.file.name, fileLength: first.file.bytes.length,
    bgfile: first.bgfile.name, bgfileLength: first.bgfile.bytes.length, repeat: 1,
  }, 'first message');

  // The receipt's refresh leads back to the list.
  await page.waitForURL((u) => u.pathname.endsWith('/board.cgi') && u.search === '?db=', { timeout: 15000 });
  await page.waitForLoadState('load');
}

// The list shows the message and its attachment.
async function listPage(page) {
  problems = [];
  const response = await page.reload();
  await checkKorean(page, response, [first.subject, first.writer], 'list page');
  checkRows(await listRows(page), [1], 'list page');
  await checkPictures(page, 'list page');
  await checkClean(page, 'list page');
  await checkAttachmentLink(page, 'list page', first.file);
}

// The read page shows the message, its attachment and its background
// picture (tiled, as chosen).
async function readPage(page) {
  problems = [];
  const picture = page.waitForResponse((r) => r.url().includes('/FileBank/') && r.request().resourceType() === 'image');
  const response = await follow(page, () => page.getByText(first.subject).first().click());
  await checkKorean(page, response, [first.subject, first.writer, first.content, first.file.name], 'read page');
  const link = page.locator('a[href*="FileBank/"]').first();
  check((await link.textContent()).includes(first.file.name), 'the attachment link does not show its name');

  const bg = await page.$eval('textarea[name="read"]', (t) => ({
    image: getComputedStyle(t).backgroundImage,
    repeat: getComputedStyle(t).backgroundRepeat,
  }));
  const got = await picture;
  check(bg.image === `url("${got.url()}")`, `read page: the text area's background is ${bg.image}, not ${got.url()}`);
  check(percentBytes(new URL(got.url()).pathname.split('/').pop()).equals(euc(first.bgfile.name)),
    `read page: the background picture's address ${got.url()} does not name '${first.bgfile.name}' in EUC-KR`);
  check(got.status() === 200 && (await got.body()).equals(first.bgfile.bytes),
    `read page: the background picture answered ${got.status()}, not the picture sent`);
  check(bg.repeat === 'repeat', `read page: the background picture is not tiled (${bg.repeat})`);
  console.log(`  read page: background picture ${got.url()} shown, tiled`);

  await checkPictures(page, 'read page');
  await checkClean(page, 'read page');
  await checkAttachmentLink(page, 'read page', first.file);
}

// The read page's reply button opens the reply window; the reply posted
// there ends with its notice, whose Close button closes the window.
async function postReply(page) {
  const popup = await popupOf(page, 'a:has(img[src="ICON/rewrite.gif"])');
  check((await popup.textContent('body')).includes('1번의 의견달기'), 'the reply window does not name message 1');
  check((await popup.inputValue('input[name="answer"]')) === '1', 'the reply form does not answer message 1');
  await checkPictures(popup, 'reply window');
  await fillWriteForm(popup, reply);
  const response = await follow(popup, () => popup.click('input[name="send"]'));
  await checkKorean(popup, response, ['<1>번에 대한 의견달기', '게시물을 <2>번으로 등록하였습니다.'],
    'reply notice');
  await checkStored(dataDir, 2, reply, { number: 2, answer: 1, fileLength: 0, bgfileLength: 0 }, 'reply');
  await closeNotice(popup);
  console.log('  reply window: reply 2 posted, window closed');
}

// A second thread, without uploads: the same response goes on with the
// list, where the reply stands under its own message.
async function postSecond(page) {
  await page.goto(boardUrl);
  await follow(page, () => page.click('a:has(img[src="ICON/writer.gif"])'));
  await fillWriteForm(page, second);
  const response = await follow(page, () => page.click('input[name="send"]'));
  await checkKorean(page, response, [second.subject, first.subject, reply.subject], 'list after the second posting');
  checkRows(await listRows(page), [3, 1, '2 (reply)'], 'threaded list');
  await checkPictures(page, 'threaded list page');
  await checkStored(dataDir, 3, second, { number: 3, answer: 0 }, 'second message');
  console.log('  threaded list: 3, then 1 with its reply 2');
}

// The read page's edit button: the edit page holds the body; a wrong
// password is refused and changes nothing, the message's own password
// stores the new body.
async function edit(page) {
  const editPage = async () => {
    await page.goto(boardUrl);
    await follow(page, () => page.getByText(first.subject).first().click());
    return follow(page, () => page.click('a:has(img[src="ICON/change.gif"])'));
  };
  let response = await editPage();
  await checkKorean(page, response, [first.subject, first.content], 'edit page');
  const shown = await page.inputValue('textarea[name="content"]');
  check(shown.replace(/\n$/, '') === first.content, `edit page: the text area holds '${shown}'`);
  await checkPictures(page, 'edit page');

  await page.fill('textarea[name="content"]', editedContent);
  await page.fill('input[name="changepasswd"]', reply.pwd);
  await follow(page, () => page.click('input[type="submit"]'));
  check(await shows(page, '비밀번호가 틀립니다'), 'an edit with a wrong password was not refused');
  await checkStored(dataDir, 1, first, {}, 'after the refused edit');

  await editPage();
  await page.fill('textarea[name="content"]', editedContent);
  await page.fill('input[name="changepasswd"]', first.pwd);
  response = await follow(page, () => page.click('input[type="submit"]'));
  await checkKorean(page, response, [first.subject], 'list after the edit');
  await checkStored(dataDir, 1, { ...first, content: editedContent }, { number: 1 }, 'edited message');
  response = await follow(page, () => page.getByText(first.subject).first().click());
  await checkKorean(page, response, [first.subject, editedContent], 'read page after the edit');
  console.log('  edit: wrong password refused, new body stored and shown');
}

// Searches from the list page's search form, Korean keys sent by the
// browser in EUC-KR; the search does not filter a shown thread's replies.
const searches = [
  { field: 'subject', key: '브라우저로', rows: [1, '2 (reply)'] },
  { field: 'subject', key: '주제', rows: [3] },
  { field: 'content', key: '고쳐', rows: [1, '2 (reply)'] }, // the edited body
  { field: 'content', key: '사과와', rows: [3] },
  { field: 'content', key: '안녕하세요', rows: [] }, // the body before the edit
];
async function search(page) {
  for (const s of searches) {
    await page.goto(boardUrl);
    await page.selectOption('select[name="keyfield"]', s.field);
    await page.fill('input[name="searchkey"]', s.key);
    const response = await follow(page, () => page.click('input[name="subjectsearch"]'));
    const what = `${s.field} search for '${s.key}'`;
    const sent = formValues(response.request().postDataBuffer());
    check(sent.get('searchkey')?.equals(euc(s.key)), `${what}: the browser sent ${sent.get('searchkey')?.toString('hex')}`);
    check(sent.get('keyfield')?.toString() === s.field, `${what}: the browser sent keyfield ${sent.get('keyfield')}`);
    check((await page.inputValue('input[name="searchkey"]')) === s.key, `${what}: the search box does not show the key`);
    await checkKorean(page, response, [], what);
    checkRows(await listRows(page), s.rows, what);
    if (s.rows.length === 0) check(await shows(page, '해당자료가 없습니다.'), `${what}: no notice of an empty result`);
    console.log(`  ${what}: ${s.rows.join(', ') || 'nothing'}`);
  }
  await checkPictures(page, 'search result');
}

// The list's administrator button: the password prompt in its window, then
// the settings page showing the stored title; its colour picker link.
async function settings(page) {
  await page.goto(boardUrl);
  const popup = await popupOf(page, 'a:has(img[src="ICON/admin.gif"])');
  await checkPictures(popup, 'administrator prompt');
  await popup.fill('input[name="inpasswd"]', adminPassword);
  const response = await follow(popup, () => popup.click('input[name="login"]'));
  check((await popup.inputValue('input[name="topname"]')) === boardTitle, 'settings page: the title input lacks the title');
  await checkKorean(popup, response, [boardTitle], 'settings page');
  check((await popup.inputValue('input[name="datapath"]')) === dataDir, 'settings page: the data path is not shown');
  await checkPictures(popup, 'settings page');

  const picker = await popupOf(popup, 'a[href*="colorcube=0"]');
  await checkPictures(picker, 'colour picker');
  check((await picker.locator('img[src="../img/place.gif"]').count()) === 216, 'the colour picker has not 216 squares');
  await pickEverySquare(picker);
  await picker.close();
  await popup.close();
}

// Clicks the centre of every square of the colour picker (the centre of
// its visible cell): each must put its own code into the code field.
async function pickEverySquare(picker) {
  const squares = await picker.evaluate(() =>
    Array.from(document.querySelectorAll('td[bgcolor]'))
      .filter((td) => td.querySelector('img') && !td.querySelector('table'))
      .map((td) => {
        const r = td.getBoundingClientRect();
        return { code: td.getAttribute('bgcolor'), x: r.x + r.width / 2, y: r.y + r.height / 2, w: r.width, h: r.height };
      }),
  );
  check(squares.length === 216, `the colour picker has ${squares.length} squares`);
  const wrong = [];
  for (const sq of squares) {
    check(sq.w === 10 && sq.h === 10, `colour picker: the square ${sq.code} is ${sq.w} x ${sq.h}`);
    await picker.fill('input[name="ColorValue"]', '');
    await picker.mouse.click(sq.x, sq.y);
    // The square's link runs its script after the click returns.
    await picker
      .waitForFunction(() => document.colorForm.ColorValue.value !== '', null, { timeout: 2000 })
      .catch(() => {});
    const got = await picker.inputValue('input[name="ColorValue"]');
    if (got !== sq.code) wrong.push(`${sq.code} gave '${got}'`);
  }
  check(wrong.length === 0, `colour picker: ${wrong.length} squares give another code: ${wrong.slice(0, 5).join(', ')}`);
  console.log('  colour picker: the centre of each of the 216 squares gives its own code');
}

// The read page's delete button: a wrong password shows the box again
// with its alert, the message's password deletes it.
async function remove(page) {
  await page.goto(boardUrl);
  await follow(page, () => page.getByText(first.subject).first().click());
  let response = await follow(page, () => page.click('a:has(img[src="ICON/delete.gif"])'));
  await checkKorean(page, response, [first.subject, '1번 글을 삭제합니다.'], 'delete box');
  await checkPictures(page, 'delete box');

  await page.fill('input[name="msgpasswd"]', second.pwd);
  const alerts = [];
  const onDialog = (d) => {
    alerts.push(d.message());
    d.accept();
  };
  page.on('dialog', onDialog);
  await follow(page, () => page.click('input[name="name"]'));
  page.off('dialog', onDialog);
  check(alerts.includes('비밀번호가 틀립니다'), `a wrong delete password gave the alerts ${JSON.stringify(alerts)}`);
  check((await page.locator('input[name="msgpasswd"]').count()) === 1, 'the delete box is not shown again');
  check(recordAt(await readFile(path.join(dataDir, 'board.dat')), 1).number === 1, 'a wrong password deleted the message');

  await page.fill('input[name="msgpasswd"]', first.pwd);
  response = await follow(page, () => page.click('input[name="name"]'));
  await checkKorean(page, response, [second.subject], 'list after the deletion');
  checkRows(await listRows(page), [3], 'list after the deletion');
  const rec = recordAt(await readFile(path.join(dataDir, 'board.dat')), 1);
  check(rec.number === 0 && rec.subject.equals(euc(first.subject)), 'record 1 is not marked deleted, its subject kept');
  await stat(path.join(dataDir, 'datamsg', '1.txt'));
  console.log('  delete: wrong password refused, message 1 deleted');
}

// A sub-board: its address first shows the creation prompt; the
// administrator password creates it and shows its settings page, whose
// save writes its settings file. A message posted there with an
// attachment is listed and read there, and not on the main board.
async function subBoard(page) {
  const subUrl = `${boardUrl}?db=${sub.name}`;
  const subDir = path.join(dataDir, sub.name);
  await page.goto(subUrl);
  check((await page.inputValue('input[name="add_db"]')) === sub.name, 'the sub-board prompt does not carry its name');
  await checkPictures(page, 'sub-board prompt');
  await page.fill('input[name="add_db_passwd"]', adminPassword);
  await follow(page, () => page.click('input[name="send"]'));
  check(await shows(page, `'${sub.name}' SUB-WEB BOARD`), 'no sub-board settings page');
  check((await page.inputValue('input[name="datapath"]')) === subDir, 'the sub-board settings page has another data path');
  check((await stat(subDir)).isDirectory(), 'the sub-board has no data directory');
  await page.fill('input[name="topname"]', sub.title);
  await page.fill('input[name="bbspasswd"]', adminPassword);
  await checkPictures(page, 'sub-board settings page');
  await follow(page, () => page.click('form input[type="submit"]'));
  check(await shows(page, '시스템정보를 새로 저장 했습니다.'), 'the sub-board settings were not saved');
  check(await shows(page, '추가된 DB의 환경을 저장 하였습니다.'), 'the settings were not saved as a sub-board\'s');
  const cfg = path.join(dataDir, `${sub.name}_board.cfg`);
  check((await settingsText(cfg, 136, 128)).equals(euc(sub.title)), `${cfg}: the title is not stored in EUC-KR`);
  check((await settingsText(cfg, 1104, 128)).toString() === subDir, `${cfg}: another data path`);

  let response = await page.goto(subUrl);
  await checkKorean(page, response, [sub.title], 'sub-board list page');
  await follow(page, () => page.click('a:has(img[src="ICON/writer.gif"])'));
  check((await page.inputValue('input[name="db"]')) === sub.name, 'the sub-board write form does not carry the board');
  await fillWriteForm(page, sub.message);
  const receipt = await follow(page, () => page.click('input[name="send"]'));
  await checkKorean(page, receipt, ['파일 전송이 끝났습니다.'], 'sub-board upload receipt');
  await checkUpload(subDir, sub.message.file, 'sub-board attachment');
  await checkStored(subDir, 1, sub.message, { number: 1, file: sub.message.file.name }, 'sub-board message');
  await page.waitForURL((u) => u.search === `?db=${sub.name}`, { timeout: 15000 });

  problems = [];
  response = await page.reload();
  await checkKorean(page, response, [sub.title, sub.message.subject, sub.message.writer], 'sub-board list page');
  checkRows(await listRows(page), [1], 'sub-board list page');
  await checkPictures(page, 'sub-board list page');
  await checkClean(page, 'sub-board list page');
  problems = [];
  response = await follow(page, () => page.getByText(sub.message.subject).first().click());
  await checkKorean(page, response, [sub.message.subject, sub.message.writer, sub.message.content], 'sub-board read page');
  await checkPictures(page, 'sub-board read page');
  await checkClean(page, 'sub-board read page');
  await checkAttachmentLink(page, 'sub-board read page', sub.message.file);

  await page.goto(boardUrl);
  check(!(await shows(page, sub.message.subject)), 'the main board lists the sub-board\'s message');
}

// Posts a message as the write form does (multipart/form-data, the texts
// in EUC-KR), without the form.
async function postDirect(page, msg) {
  const boundary = '----BoardBrowserTest' + Math.random().toString(16).slice(2);
  const parts = [];
  for (const [name, value] of Object.entries({ ...msg, homepage: 'http://', saveboard: 'ok' })) {
    parts.push(Buffer.from(`--${boundary}\r\nContent-Disposition: form-data; name="${name}"\r\n\r\n`), euc(value),
      Buffer.from('\r\n'));
  }
  parts.push(Buffer.from(`--${boundary}--\r\n`));
  const r = await page.request.post(boardUrl, {
    headers: { 'Content-Type': `multipart/form-data; boundary=${boundary}` },
    data: Buffer.concat(parts),
  });
  check(r.status() === 200, `a direct posting answered ${r.status()}`);
}

// 30 messages whose subjects hold the Korean key, among 10 that do not; a
// subject search from the list's form finds them on three pages (11 rows a
// page), which its numbered links reach one after the other, each link
// carrying the search with the key's EUC-KR bytes percent-encoded.
async function searchPages(page) {
  const key = '검색어';
  const before = (await readFile(path.join(dataDir, 'board.dat'))).length / recordSize;
  const matching = [];
  for (let i = 1; i <= 40; i++) {
    const match = i % 4 !== 0;
    await postDirect(page, {
      subject: match ? `찾는 ${key} 글 ${i}` : `다른 글 ${i}`,
      writer: '정수민',
      email: 'jung@example.com',
      content: '검색 시험용 본문입니다.',
      pwd: 'search5',
    });
    if (match) matching.unshift(before + i); // the list shows the newest first
  }
  check(matching.length === 30, 'the test posts 30 matching messages');

  await page.goto(boardUrl);
  await page.selectOption('select[name="keyfield"]', 'subject');
  await page.fill('input[name="searchkey"]', key);
  await follow(page, () => page.click('input[name="subjectsearch"]'));
  const seen = [];
  for (let n = 1; ; n++) {
    const rows = await listRows(page);
    check(rows.length === (n < 3 ? 11 : 8), `search page ${n}: ${rows.length} rows`);
    seen.push(...rows.map((r) => r.number));
    const links = await page.evaluate(() =>
      Array.from(document.querySelectorAll('a'), (a) => ({ text: a.textContent.trim(), href: a.getAttribute('href') }))
        .filter((a) => /^\(\d+\)$/.test(a.text)),
    );
    check(links.map((l) => l.text).join(' ') === '(1) (2) (3)', `search page ${n}: page links ${links.map((l) => l.text)}`);
    for (const [i, l] of links.entries()) {
      const q = new URLSearchParams(l.href.slice(l.href.indexOf('?') + 1));
      check(q.get('keyfield') === 'subject' && q.get('page') === String(i), `search page ${n}: link ${l.href}`);
      const raw = /[?&]searchkey=([^&]*)/.exec(l.href)[1];
      check(percentBytes(raw).equals(euc(key)) && /^(%[0-9A-F]{2})+$/.test(raw),
        `search page ${n}: link ${l.href} does not carry the key's EUC-KR bytes percent-encoded`);
    }
    check((await page.inputValue('input[name="searchkey"]')) === key, `search page ${n}: the search box lost the key`);
    if (n === 3) break;
    await follow(page, () => page.click(`a:has-text("(${n + 1})")`));
  }
  check(seen.join(',') === matching.join(','), `the search pages show ${seen.join(',')}, not ${matching.join(',')}`);
  await checkPictures(page, 'last search page');
  console.log(`  subject search for '${key}': 30 matches on 3 pages, reached by their links`);
}

// The settings pages' choices, each other than its default, and colours
// the pages can show as they are.
const otherChoices = {
  radios: {
    writertomail: 'false', sort_process: 'true', emailcheck: 'false', number_prt: 'false', file_prt: 'false',
    bgfile_prt: 'false', file_icon: 'false', link_newscreen: 'true', writer_level: 'true', htmlaccept: 'false',
    index_screen: 'false', list_word_size: '3', read_word_size: '1', read_firsttop_size: '3',
  },
  selects: {
    topsubjectsize: '6', picturepoint: 'right', list_cellpad: '5', list_cellspac: '0', read_cellpad: '0',
    read_cellspac: '3', topsubjectcolor: 'fuchsia', list_subject_color: 'maroon', list_word_color: 'teal',
    read_subject_color: 'olive', read_word_color: 'purple', read_firsttop_color: 'lime',
  },
  texts: {
    topfile: 'img/top.gif', read_linebgcolor: '#707070', subjectbgcolor: '#101010',
    list_background_word_color: '#202020', linebgcolor: '#303030', allbgcolor: '#404040',
    one_read_word_background_color: '#505050', read_word_background_color: '#606060',
  },
};
// Where the settings file holds the integer of each radio and size select.
const intOffsets = {
  emailcheck: 1488, writertomail: 1496, sort_process: 1500, number_prt: 1504, file_prt: 1508, bgfile_prt: 1512,
  file_icon: 1516, link_newscreen: 1520, writer_level: 1524, htmlaccept: 1528, index_screen: 1532,
  list_word_size: 1540, read_word_size: 1864, read_firsttop_size: 2460, topsubjectsize: 328, list_cellpad: 2444,
  list_cellspac: 2448, read_cellpad: 2452, read_cellspac: 2456,
};
const asStored = (v) => (v === 'true' ? 1 : v === 'false' ? 0 : Number(v));

// What the settings page in win shows for every choice and text above.
async function shownChoices(win) {
  return win.evaluate((c) => {
    const got = {};
    for (const name of Object.keys(c.radios)) {
      const on = document.querySelector(`input[type="radio"][name="${name}"]:checked`);
      if (document.querySelector(`input[name="${name}"]`)) got[name] = on ? on.value : '(none)';
    }
    for (const name of Object.keys(c.selects)) got[name] = document.querySelector(`select[name="${name}"]`).value;
    for (const name of Object.keys(c.texts)) got[name] = document.querySelector(`input[name="${name}"]`).value;
    return got;
  }, otherChoices);
}

// Changes every choice on the settings page in win, saves it, opens it again
// (open) to find every choice as saved, and saves it unchanged: the
// settings file cfg then holds the same bytes but the password digest.
async function roundTrip(win, open, cfg, what) {
  const hasWriterMail = (await win.locator('input[name="writertomail"]').count()) > 0;
  for (const [name, value] of Object.entries(otherChoices.radios)) {
    if (name !== 'writertomail' || hasWriterMail) await win.check(`input[name="${name}"][value="${value}"]`);
  }
  for (const [name, value] of Object.entries(otherChoices.selects)) await win.selectOption(`select[name="${name}"]`, value);
  for (const [name, value] of Object.entries(otherChoices.texts)) await win.fill(`input[name="${name}"]`, value);
  await win.fill('input[name="bbspasswd"]', adminPassword);
  await follow(win, () => win.click('form input[type="submit"]'));
  check(await shows(win, '시스템정보를 새로 저장 했습니다.'), `${what}: the changed settings were not saved`);
  const saved = await readFile(cfg);
  for (const [name, value] of Object.entries({ ...otherChoices.radios, ...otherChoices.selects })) {
    if (!(name in intOffsets) || (name === 'writertomail' && !hasWriterMail)) continue;
    const got = saved.readInt32LE(intOffsets[name]);
    check(got === asStored(value), `${what}: ${path.basename(cfg)} holds ${name} ${got}, not ${value}`);
  }
  check((await settingsText(cfg, 1544, 64)).toString() === 'teal', `${what}: list_word_color is not stored as teal`);

  win = await open();
  const shown = await shownChoices(win);
  for (const [name, value] of Object.entries({ ...otherChoices.radios, ...otherChoices.selects, ...otherChoices.texts })) {
    if (name === 'writertomail' && !hasWriterMail) continue;
    check(shown[name] === value, `${what}: the page shows ${name} ${shown[name]}, not the saved ${value}`);
  }
  await win.fill('input[name="bbspasswd"]', adminPassword);
  await follow(win, () => win.click('form input[type="submit"]'));
  check(await shows(win, '시스템정보를 새로 저장 했습니다.'), `${what}: the unchanged settings were not saved`);
  const again = await readFile(cfg);
  const digest = [8, 136];
  const changed = [];
  for (let i = 0; i < again.length; i++) if (again[i] !== saved[i] && (i < digest[0] || i >= digest[1])) changed.push(i);
  check(again.length === saved.length && changed.length === 0,
    `${what}: saving the page unchanged changed the bytes at ${changed.slice(0, 10).join(', ')}`);
  console.log(`  ${what}: every choice shown as saved; saved unchanged, the same record but the digest`);
  return win;
}

async function choices(page) {
  // The main board's page, from the list's administrator button, in a new
  // window (the button reuses a window of its name that is still open).
  let popup = null;
  const openMain = async () => {
    if (popup) await popup.close();
    await page.goto(boardUrl);
    popup = await popupOf(page, 'a:has(img[src="ICON/admin.gif"])');
    await popup.fill('input[name="inpasswd"]', adminPassword);
    await follow(popup, () => popup.click('input[name="login"]'));
    return popup;
  };
  await roundTrip(await openMain(), openMain, path.join(dataDir, 'board.cfg'), 'main board settings');
  await popup.close();

  // The sub-board's page, from its own administrator prompt.
  const openSub = async () => {
    await page.goto(`${boardUrl}?db=${sub.name}&passwdchk=ok`);
    await page.fill('input[name="inpasswd"]', adminPassword);
    await follow(page, () => page.click('input[name="login"]'));
    check(await shows(page, `'${sub.name}' SUB-WEB BOARD`), 'the sub-board prompt shows no sub-board settings page');
    return page;
  };
  await roundTrip(await openSub(), openSub, path.join(dataDir, `${sub.name}_board.cfg`), 'sub-board settings');
}

const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
  headless: true,
  // Containers often have a tiny /dev/shm; root cannot use Chromium's sandbox.
  args: ['--disable-dev-shm-usage', ...(process.getuid && process.getuid() === 0 ? ['--no-sandbox'] : [])],
});
let failed = false;
const tmp = await mkdtemp(path.join(os.tmpdir(), 'board-browser-'));
try {
  if (shots) await mkdir(shots, { recursive: true });
  const context = await browser.newContext({ acceptDownloads: true });
  context.on('page', watchPictures); // the board's own windows too
  const page = await context.newPage();
  const steps = {
    install, post, listPage, readPage, postReply, postSecond, edit, search, settings, remove, subBoard, searchPages,
    choices,
  };
  for (const [name, step] of Object.entries(steps)) {
    console.log(`${name}:`);
    await step(page);
  }
  console.log('browser: ok');
  if (shots) console.log(`screenshots: ${shots}`);
} catch (e) {
  failed = true;
  console.error(`FAIL: ${e.message}`);
} finally {
  await browser.close();
  await rm(tmp, { recursive: true, force: true });
}
process.exit(failed ? 1 : 0);

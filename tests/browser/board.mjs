// The board in a real browser (Debian's Chromium, headless, driven by
// playwright-core): the first installation through the settings page, a
// Korean message with a Korean-named attachment posted through the write
// form, read back on the list and read pages, and the attachment opened
// from both. No page on the way shows a broken picture; the list and read
// pages log no script error, and none of their requests or links fails.
//
// Environment: BOARD_URL (the program's address), DATA_DIR (the
// installation directory), CHROMIUM (default /usr/bin/chromium), SHOTS (a
// directory for screenshots, optional).
import { chromium } from 'playwright-core';
import { readFile, readdir, writeFile, mkdir, mkdtemp, rm } from 'node:fs/promises';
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
const subject = '브라우저로 쓴 첫 글입니다';
const writer = '김철수';
const content = '안녕하세요, 실제 브라우저에서 올린 글입니다.\n둘째 줄도 있습니다.';
// A Korean name with a space: the browser sends it in the page's charset
// (EUC-KR), the board stores those bytes and its links percent-encode them.
const attachmentName = '보고서 1.txt';
// Every byte value, CR LF and a boundary-like line included.
const attachment = Buffer.concat([
  Buffer.from(Array.from({ length: 256 }, (_, i) => i)),
  Buffer.from('\r\n------WebKitFormBoundary\r\n\0end', 'latin1'),
]);

function check(cond, what) {
  if (!cond) throw new Error(what);
}

// Every picture request of the page, and every img element, must succeed;
// other failed requests and script errors are gathered for the pages that
// check them (checkClean).
const brokenResponses = [];
let problems = [];
function watchPictures(page) {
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

// Opens an attachment link as a visitor does and returns the bytes the
// browser got: a download, or the file shown in the window (then back).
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
  const bytes = await got.r.body();
  await page.goBack();
  return { href: `${href} (shown)`, bytes };
}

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
  const page = await context.newPage();
  page.setDefaultTimeout(30000);
  watchPictures(page);

  // First installation: the settings page the board shows on its first visit.
  await page.goto(boardUrl);
  check((await page.locator('input[name="datapath"]').count()) === 1, 'first visit shows no settings page');
  await checkPictures(page, 'first-installation page');
  await page.fill('input[name="topname"]', '브라우저 시험 게시판');
  await page.fill('input[name="cgipath"]', path.join(dataDir, 'board.cgi'));
  await page.fill('input[name="datapath"]', dataDir);
  await page.fill('input[name="adminhomepage"]', new URL('/', boardUrl).href);
  await page.fill('input[name="bbspasswd"]', adminPassword);
  await Promise.all([page.waitForNavigation(), page.locator('form input[type="submit"]').first().click()]);
  check((await page.textContent('body')).includes('시스템정보를 새로 저장 했습니다.'), 'installation was not saved');
  await checkPictures(page, 'installation notice');

  // The list, and its write button.
  await page.goto(boardUrl);
  check((await page.title()).includes('브라우저 시험 게시판'), `list page title: ${await page.title()}`);
  await checkPictures(page, 'empty list page');
  await Promise.all([page.waitForNavigation(), page.locator('a:has(img[src="ICON/writer.gif"])').first().click()]);

  // The write form: a Korean message with an attachment.
  check((await page.locator('textarea[name="content"]').count()) === 1, 'the write button shows no write form');
  await checkPictures(page, 'write form');
  await page.fill('input[name="subject"]', subject);
  await page.fill('input[name="writer"]', writer);
  await page.fill('input[name="email"]', 'kim@example.com');
  await page.fill('textarea[name="content"]', content);
  await page.fill('input[name="pwd"]', 'secret1');
  const attachmentPath = path.join(tmp, attachmentName);
  await writeFile(attachmentPath, attachment);
  await page.setInputFiles('input[name="file"]', attachmentPath);
  await Promise.all([page.waitForNavigation(), page.click('input[name="send"]')]);
  const receipt = await page.content();
  check(receipt.includes('파일 전송이 끝났습니다.'), 'the posting shows no upload receipt');
  // Stored under the name's EUC-KR bytes.
  const bank = path.join(dataDir, 'FileBank');
  const names = await readdir(bank, { encoding: 'buffer' });
  const euckr = new TextDecoder('euc-kr', { fatal: true });
  const storedName = names.find((n) => {
    try { return euckr.decode(n) === attachmentName; } catch { return false; }
  });
  check(storedName, `no FileBank file named ${attachmentName} in EUC-KR: ${names.map((n) => n.toString('hex')).join(', ')}`);
  const stored = await readFile(Buffer.concat([Buffer.from(bank + '/'), storedName]));
  check(stored.equals(attachment), 'the stored attachment differs from the file sent');

  // The receipt's refresh leads back to the list.
  await page.waitForURL((u) => u.pathname.endsWith('/board.cgi') && u.search === '?db=', { timeout: 15000 });
  await page.waitForLoadState('load');
  const listText = await page.textContent('body');
  check(listText.includes(subject), 'the list does not show the subject');
  check(listText.includes(writer), 'the list does not show the writer');
  problems = [];
  await page.reload();
  await checkPictures(page, 'list page');
  await checkClean(page, 'list page');
  {
    const { href, bytes } = await openAttachment(page, page.locator('a[href*="FileBank/"]').first());
    check(bytes.equals(attachment), `list page: ${href} differs (${bytes.length} of ${attachment.length} bytes)`);
    console.log(`  list page: ${href}: ${bytes.length} bytes, as sent`);
  }

  // The read page.
  problems = [];
  await Promise.all([page.waitForNavigation(), page.getByText(subject).first().click()]);
  const readText = await page.textContent('body');
  check(readText.includes(subject), 'the read page does not show the subject');
  check(readText.includes(attachmentName), 'the read page does not show the attachment name');
  check(readText.includes('안녕하세요, 실제 브라우저에서 올린 글입니다.'), 'the read page does not show the content');
  check(readText.includes('둘째 줄도 있습니다.'), 'the read page does not show the second line');
  check(readText.includes(writer), 'the read page does not show the writer');
  await checkPictures(page, 'read page');
  await checkClean(page, 'read page');

  // The attachment, opened through its link on the read page.
  const link = page.locator('a[href*="FileBank/"]').first();
  check((await link.count()) === 1, 'the read page has no attachment link');
  check((await link.textContent()).includes(attachmentName), 'the attachment link does not show its name');
  const { href, bytes } = await openAttachment(page, link);
  check(bytes.equals(attachment), `read page: ${href} differs (${bytes.length} of ${attachment.length} bytes)`);
  console.log(`  read page: ${href}: ${bytes.length} bytes, as sent`);

  // The reply form opened from the read page, and the administrator prompt.
  await page.goto(`${boardUrl}?db=&anwboard=1`);
  await checkPictures(page, 'reply form');
  await page.goto(`${boardUrl}?db=&passwdchk=ok`);
  await checkPictures(page, 'administrator prompt');
  await page.goto(`${boardUrl}?colorcube=0`);
  await checkPictures(page, 'colour picker');
  check((await page.locator('img[src="../img/place.gif"]').count()) === 216, 'the colour picker has not 216 squares');
  console.log('browser: ok');
} catch (e) {
  failed = true;
  console.error(`FAIL: ${e.message}`);
} finally {
  await browser.close();
  await rm(tmp, { recursive: true, force: true });
}
process.exit(failed ? 1 : 0);

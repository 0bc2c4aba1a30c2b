/*
 * Stands right after a file that the page loads from a public host, and loads the same file from
 * this server when the public copy did not come (no internet, a blocked host, a failed integrity
 * check). The local copy is written into the document where this script stands, so that it loads
 * before anything that follows, just as the public one would have; it carries the same integrity
 * hash. When the public copy came, nothing more is fetched.
 *
 *   <script src="/uni/fallback.js" data-copy="/files/mirror/..." data-integrity="sha384-..."></script>
 */
(() => {
  'use strict';
  const self = document.currentScript;
  const original = self && self.previousElementSibling;
  if (!original || !window.uni) return;
  const sheet = original instanceof HTMLLinkElement;
  // A style sheet's error may be reported only after this script runs, but a sheet that failed
  // has no rules to read (one that came with the CORS check that its integrity needs has).
  const sheetCame = () => {
    try {
      return Boolean(original.sheet && original.sheet.cssRules.length);
    } catch (e) {
      return false;
    }
  };
  if (!window.uni.loadFailed(original) && (!sheet || sheetCame())) return;
  const attr = (s) => String(s).replace(/&/g, '&amp;').replace(/"/g, '&quot;').replace(/</g, '&lt;');
  const copy = attr(self.dataset.copy || '');
  const checked = self.dataset.integrity ? ` integrity="${attr(self.dataset.integrity)}" crossorigin="anonymous"` : '';
  // document.write is the one way to add a file that blocks the parser as the original did.
  document.write(sheet
    ? `<link rel="stylesheet" type="text/css" href="${copy}"${checked}>`
    : `<script src="${copy}"${checked}></scr` + 'ipt>');
})();

// The files that the page loads from public hosts, each with the copy in the npm packages that
// holds the same bytes: the build mirrors them below the client files (checked against the
// stored integrity hash), and the browser tests answer the public addresses with them.
export const PUBLIC_COPIES = {
  'https://stackpath.bootstrapcdn.com/bootstrap/4.3.1/css/bootstrap.min.css':
    ['node_modules/bootstrap/dist/css/bootstrap.min.css', 'text/css; charset=utf-8'],
  'https://code.jquery.com/jquery-3.3.1.min.js':
    ['node_modules/jquery/dist/jquery.min.js', 'application/javascript; charset=utf-8'],
  'https://stackpath.bootstrapcdn.com/bootstrap/4.3.1/js/bootstrap.min.js':
    ['node_modules/bootstrap/dist/js/bootstrap.min.js', 'application/javascript; charset=utf-8'],
};

// Where the mirror keeps the copy of a public address, below the client files: the host, then
// the path (the server's page renderer follows the same rule to find it).
export function mirrorPath(address) {
  const {host, pathname} = new URL(address);
  return `mirror/${host}${pathname}`;
}

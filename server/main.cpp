// dbserver: the record database server (placeholder until it lands).
int main() { return 0; }
